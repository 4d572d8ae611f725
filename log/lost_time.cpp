//===- log/lost_time.cpp - (being written) ---------------------------------===//

#include "log/lost_time.h"
