/*
 * Gives the process frame its job: run_checksums, which writes six checksums of the named file.
 */
#include "frame/program.h"

#include "sixsum/checksum_run.h"

const Job program_job = run_checksums;
