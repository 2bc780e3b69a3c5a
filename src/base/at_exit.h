#pragma once

#include <exception>
#include <functional>

#include "base/types.h"

// The process's exit handlers, last registered first. Each takes the exit status and the
// error that escaped the run (or null): one of the program's errors, which all derive from
// std::exception, named here by that root so that this lowest layer knows none of the
// layers above it. The list lives for the whole process; the frame runs it at shutdown
// (run_exit_handlers).
using ExitHandler = std::function<void(int32 status, const std::exception* error)>;

void at_exit(ExitHandler handler);

// Takes the most recently registered handler off the list; false when none is left.
bool take_exit_handler(ExitHandler& handler);
