// (being written)
#include "log/process_account.h"
