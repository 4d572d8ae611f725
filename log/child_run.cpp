//===- log/child_run.cpp - (being written) ---------------------------------===//

#include "log/child_run.h"
