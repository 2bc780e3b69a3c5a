#include "app/program.h"
#include "check/list_record.h"

// sixsum-list: the same entry and process frame as sixsum, with the list writer's job.
const Job program_job = run_list_record;
