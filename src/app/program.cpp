/*
 * Sets the program's job to run_checksums, the checksum run.
 */
#include "app/program.h"

#include "app/checksum_run.h"

const Job program_job = run_checksums;
