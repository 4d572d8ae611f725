//===- log/core_counters.cpp - (being written) ---------------------------------===//

#include "log/core_counters.h"
