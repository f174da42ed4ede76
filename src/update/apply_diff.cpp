#include "update/apply_diff.h"
