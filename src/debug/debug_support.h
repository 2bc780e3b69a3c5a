#pragma once

#include "base/types.h"

// The debug layer's part in the process, wired by its one call, install_debug_support, as
// the first step of start-up (and by any other program on these layers, such as the unit
// tests), before anything can be raised or run contained.

// What install_debug_support puts in place. Everything is on by default: a program leaves
// out only what it must not have (the unit tests keep their own working directory and load
// symbols when a stack first needs them).
struct DebugSupportOptions {
  // The crash reporters (access violations, stack overflows, illegal instructions, integer
  // divisions by zero) and the stack the reporter keeps free on the calling thread.
  bool crash_reporters = true;
  uint32 crash_stack_reserve = 65536;
  // The C runtime's invalid-parameter reports. Installed after the C runtime's start-up
  // code, which puts a handler of its own in place before main.
  bool invalid_parameter_reporter = true;
  // Frame paths are shown relative to the directory the process was started in.
  bool take_startup_directory = true;
  // The symbol handler's start when the setting asks for it at start-up.
  bool load_symbols_at_start_up = true;
};

// Installs, in this order: the crash reporters (which every contained run relies on to end a
// run that faults, platform/contain.h), the invalid-parameter reporter, the start-up
// directory, the capture hook (every stack taken starts the symbol handler first, unless an
// attempt was made already or the setting forbids it, and reports leave out the frames of
// the machinery that takes the stack), and last the symbol handler's start, the first
// contained run. Raises when the start-up directory cannot be had for another reason than
// its being gone.
void install_debug_support(const DebugSupportOptions& options = {});
