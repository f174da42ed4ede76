#include "make/line_compare.h"
