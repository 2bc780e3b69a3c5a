#pragma once

#include "base/at_exit.h"
#include "errors/errors.h"

// Runs every registered exit handler once, last registered first, and gives the exit status
// to use afterwards: a handler that raises is reported on standard error and turns a status
// of 0 into 1.
int32 run_exit_handlers(int32 status, const Exception* error);
