#pragma once

#include "frame/process_frame.h"

// The list checker's job:
//   sixsum-check [OPTION]... [LIST]...   (sixsum-check/check_options.h)
// Checks every file each list names (standard input when no list, or "-", is given) and
// writes a verdict per file. The process ends with 0 only when every list held at least one
// entry, every line was well formed and every file was read and matched.
int32 run_list_check(const ArgumentList& argument_list);
