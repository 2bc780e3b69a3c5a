#pragma once

#include "base/types.h"
#include "jobs/one_read.h"
#include "lists/list_parser.h"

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

// Checks one entry against the file its name gives: one read of the file feeds every engine
// the line needs (the six of a sixsum line, the one or two of a GNU or BSD line), and the
// file's facts at the open and after the read must agree, so that a file that changes
// while it is checked is failed, never ok. Errors of opening and reading are the outcome;
// any other error goes on. options: how the engines of one large file share the cores.
//
// A mismatch is read a second time before it is FAILED (Mismatch::read_again): when the
// second read gives other sums than the first, the file was being written and is FAILED as
// changed while it was read, not as corrupt; when it matches now, it is OK.
enum class Mismatch : uint8 { read_again, failed };
EntryOutcome check_entry(const ListEntry& entry);
EntryOutcome check_entry(const ListEntry& entry, const OneReadOptions& options,
                         Mismatch on_mismatch = Mismatch::read_again);
