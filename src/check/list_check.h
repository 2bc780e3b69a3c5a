#pragma once

#include "app/process_frame.h"
#include "check/list_lines.h"

// What checking one entry of a list found.
struct EntryOutcome {
  enum class Verdict : uint8 {
    ok,          // every sum the line gives matched, all of one content
    failed,      // a sum did not match, or the file changed while it was read
    unreadable,  // it could not be opened or read
    missing,     // no such file (unreadable, unless missing files are ignored)
  };
  Verdict verdict = Verdict::ok;
  String message;  // what went wrong, as a report's message gives it; empty for ok and a mismatch
};

// Checks one entry against the file its name gives. A sixsum line is checked with the six
// passes and the one-content check of the checksum run, so a file that changes while it is
// checked is failed, never ok; a GNU or BSD line with its one algorithm in one pass. Errors
// of opening and reading are the outcome; any other error goes on.
EntryOutcome check_entry(const ListEntry& entry);

// The list checker's job:
//   sixsum-check [--quiet] [--status] [--ignore-missing] [LIST]...
// Checks every file each list names (standard input when no list, or "-", is given) and
// writes a verdict per file. The process ends with 0 only when every list held at least one
// entry, every line was well formed and every file was read and matched.
void run_list_check(const ArgumentList& argument_list);
