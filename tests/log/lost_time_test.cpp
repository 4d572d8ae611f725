// (being written)
#include "log/lost_time.h"
