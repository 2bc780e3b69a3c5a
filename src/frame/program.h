#pragma once

#include "frame/process_frame.h"

// The job of the program the entry starts: the tool's checksum run, or a test program's own.
// Each program defines it once.
extern const Job program_job;
