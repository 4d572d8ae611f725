//===- log/process_account.cpp - (being written) ---------------------------------===//

#include "log/process_account.h"
