#include "frame/program.h"

#include "sixsum-list/list_run.h"

// sixsum-list: the same entry and process frame as sixsum, with the list writer's job.
const Job program_job = run_list_record;
