#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "base/types.h"
#include "frame/process_frame.h"
#include "jobs/exclusions.h"
#include "jobs/wildcards.h"
#include "lists/line_format.h"

// sixsum-list's command line:
//   sixsum-list [-j N] [-o FILE] [-z] [-x] [--exclude PATTERN]... [--files-from FILE]...
//               [--md5|--sha1|--sha256|--sha512 [--tag]] [PATH]...
//   sixsum-list --update LIST [OPTION]... PATH...
struct ListOptions {
  ListStyle style;
  std::optional<String> output;  // -o FILE
  std::optional<String> update;  // --update LIST
  int32 jobs = 0;                // 0: one per usable processor
  bool read_once = false;        // no guard against writers, no second read
  std::vector<NamedPath> paths;  // wildcards expanded where the shell leaves them (Windows)

  // Which files the walk takes.
  std::vector<String> files_from;  // --files-from FILE, in their order, after the paths
  Exclusions excluded;             // --exclude PATTERN
  bool one_file_system = false;    // -x
};

// The options to list with, or the exit status the job ends with at once: 0 when the help or
// the version was asked for (and written), 1 after a usage failure (written).
std::variant<ListOptions, int32> read_list_options(const ArgumentList& arguments);
