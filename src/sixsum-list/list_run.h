#pragma once

#include "frame/process_frame.h"

// The list writer's job, for the command lines of sixsum-list/list_options.h:
//   sixsum-list [OPTION]... [--files-from FILE]... PATH...
//   sixsum-list --update LIST [OPTION]... PATH...
// Writes one line per regular file named and per regular file below each folder named, in
// the walk's order (jobs/walk.h), each file read once by the one-read job (jobs/one_read.h)
// on N workers (jobs/ordered_runner.h), the lines formatted by lists/line_format.h and
// handed to the output (sixsum-list/list_output.h). What could not be listed gets a line on
// standard error; the process ends with 1 when anything named or met could not be listed,
// and FILE is then left as it was. An output that takes no more ends the job at once. An
// update (sixsum-list/list_update.h) writes the lines it keeps first, and the walk then
// skips the files they name.
int32 run_list_record(const ArgumentList& argument_list);
