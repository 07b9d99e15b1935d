#include "runtime/caller.h"

CallerRecord CallerInfo;
