#pragma once

#include <functional>

#include "base/types.h"

class Exception;

// The process's exit handlers, last registered first. Each takes the exit status and the
// error that escaped the run (or null). The list lives for the whole process; the frame
// runs it at shutdown (run_exit_handlers).
using ExitHandler = std::function<void(int32 status, const Exception* error)>;

void at_exit(ExitHandler handler);

// Takes the most recently registered handler off the list; false when none is left.
bool take_exit_handler(ExitHandler& handler);
