#include "update/packed_lists.h"
