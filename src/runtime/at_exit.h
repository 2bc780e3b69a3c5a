#pragma once

#include <functional>

#include "errors/errors.h"

// Handlers run when the process frame shuts down, last registered first. Each takes the exit
// status and the error that escaped the run (or null).
using ExitHandler = std::function<void(int32 status, const Exception* error)>;

void at_exit(ExitHandler handler);

// Runs every registered handler once and gives the exit status to use afterwards: a handler
// that raises is reported on standard error and turns a status of 0 into 1.
int32 run_exit_handlers(int32 status, const Exception* error);
