#include "update/diff_registry.h"
