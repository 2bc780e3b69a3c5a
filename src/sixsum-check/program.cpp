#include "frame/program.h"

#include "sixsum-check/check_run.h"

// sixsum-check: the same entry and process frame as sixsum, with the list checker's job.
const Job program_job = run_list_check;
