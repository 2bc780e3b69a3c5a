#include "app/program.h"

#include "check/list_check.h"

// sixsum-check: the same entry and process frame as sixsum, with the list checker's job.
const Job program_job = run_list_check;
