#pragma once

#include <vector>

#include "base/types.h"

// The arguments after the program's own name, as UTF-8 texts.
using ArgumentList = std::vector<String>;

// The program's work, given the arguments after the program's name. It returns the exit
// status, 0 or 1: a job that ran to its end and has already told its user what failed (the
// list checker's mismatches) returns 1, and no report is written. A failure it did not tell
// escapes as an error, which the frame reports.
using Job = int32 (*)(const ArgumentList& argument_list);

// Everything between the C runtime's entry and the exit status: start-up, the job, exit
// handlers, the failure report and the final flushes. Gives 0 or 1.
int32 process_main(int32 argument_count, char** arguments, Job job);

// Prepares the process: first the debug layer's support (crash handlers, report settings,
// debug information when asked for: install_debug_support), then the interrupt handlers,
// the console code pages, the standard streams and the argument list.
ArgumentList start_up(int32 argument_count, char** arguments);

// The element at index, or IndexError.
const String& argument_at(const ArgumentList& arguments, int32 index);
