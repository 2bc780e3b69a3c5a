#pragma once

#include <variant>
#include <vector>

#include "base/types.h"
#include "frame/process_frame.h"
#include "jobs/exclusions.h"
#include "jobs/wildcards.h"

// sixsum-check's command line:
//   sixsum-check [-c] [-j N] [--quiet] [--status] [--strict] [-w] [--ignore-missing]
//                [--audit DIR]... [--exclude PATTERN]... [LIST]...
struct CheckOptions {
  int32 jobs = 0;          // 0: one per usable processor
  bool read_once = false;  // a mismatch is FAILED without a second read
  bool quiet = false;
  bool status = false;
  bool warn = false;  // every improperly formatted line named, not only the first
  bool ignore_missing = false;
  bool strict = false;         // with --audit, anything not audited fails the run
  std::vector<String> audits;  // --audit DIR, in their order
  Exclusions excluded;         // --exclude PATTERN: what the audit's walk leaves out
  // The lists: "-" (standard input) when none is given; wildcards expanded where the shell
  // leaves them to the program (Windows).
  std::vector<NamedPath> lists;
};

// The options to check with, or the exit status the job ends with at once: 0 when the help or
// the version was asked for (and written), 1 after a usage failure (written).
std::variant<CheckOptions, int32> read_check_options(const ArgumentList& arguments);
