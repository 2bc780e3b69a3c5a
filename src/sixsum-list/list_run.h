#pragma once

#include "frame/process_frame.h"

// The list writer's job:
//   sixsum-list [-j N] [-o FILE] [-z] [--md5|--sha1|--sha256|--sha512 [--tag]] PATH...
// Writes one line per regular file named and per regular file below each folder named, in
// the walk's order (check/walk.h), each file read once by the one-read job
// (check/one_read.h) on N workers (check/ordered_runner.h), the lines formatted by the list
// writer (check/list_writer.h). What could not be listed gets a line on standard error; the
// process ends with 1 when anything named or met could not be listed.
int32 run_list_record(const ArgumentList& argument_list);
