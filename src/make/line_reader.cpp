#include "make/line_reader.h"
