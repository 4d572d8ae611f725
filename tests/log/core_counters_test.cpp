// (being written)
#include "log/core_counters.h"
