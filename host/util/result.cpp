#include "host/util/result.h"
