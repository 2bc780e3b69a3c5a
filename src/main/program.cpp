/*
 * Sets the checksum run as the job this program carries out.
 */
#include "main/program.h"

#include "main/checksum_run.h"

const Job program_job = run_checksums;
