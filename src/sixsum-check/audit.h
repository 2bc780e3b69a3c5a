#pragma once

#include <functional>
#include <unordered_set>
#include <vector>

#include "base/types.h"
#include "jobs/one_read.h"
#include "lists/list_parser.h"
#include "platform/result.h"

// The audit of folders against the lists checked: which files under them no entry names
// (new), which of those carry the sums of an entry whose file is missing (moved), and what
// under them is no file to audit.
//
// Names are compared as the lists and the walk spell them, after one normalisation: "."
// parts and doubled separators are dropped ("./a//b" is "a/b"); on Windows "\" is a
// separator as "/" is, and ASCII letters compare without case. Nothing else is resolved
// (no "..", no links, no absolute form), so a folder is audited against lists whose names
// start as the folder is given: lists made by `sixsum-list DIR` audited with --audit DIR.
//
// A new file matches a missing entry when every sum the entry gives equals the file's: all
// six for a sixsum line, the one sum of a GNU or BSD line (MD5, SHA-1, SHA-256, SHA-512; a
// 128-digit sum as SHA-512). A line of another digest is never matched. New files are read
// once, with only the engines the missing entries still unmatched need, and only while
// there are such entries.
class Audit {
 public:
  // What the audit tells, in the order it tells it.
  struct Sink {
    std::function<void(const String& path)> new_file;
    std::function<void(const String& path, const String& old_name)> moved;
    // A link to a folder, a link to nothing, a FIFO, a socket or a device met that no entry
    // names: what (as "link to a folder") is why it was not audited.
    std::function<void(const String& path, const char* what)> not_audited;
    // A missing entry that no new file matched: its deferred verdict.
    std::function<void(const String& name, const String& message)> missing;
    // A folder, or a path given, that could not be walked.
    std::function<void(const String& path, platform::OsCode code)> unwalked;
  };
  struct Counts {
    int64 new_files = 0;
    int64 moved = 0;
    int64 missing = 0;
    int64 not_audited = 0;
    int64 unwalked = 0;
  };

  explicit Audit(std::vector<String> folders) : folders_(std::move(folders)) {}

  // A list being checked: never new, whatever folder it lies in. Known by its identity; a
  // list that cannot be opened here is not in any folder to be met either.
  void exclude_list(const String& path);
  // An entry met in a list: its file is not new.
  void note_entry(const ListEntry& entry);
  // An entry whose file does not exist: its verdict waits for the walk.
  void note_missing(const ListEntry& entry, String message);

  // Walks the folders in their order: each regular file no entry named is told new, or
  // moved from the first missing entry it matches (which is then matched, once); a file
  // met twice (folders inside one another) is told once. Then the missing entries left,
  // in list order.
  Counts finish(const Sink& sink);

 private:
  struct Missing {
    ListEntry entry;
    String message;
    FieldSet fields = 0;  // the fields of a sixsum line its sums are compared with
    bool moved = false;
  };

  // The missing entry a file with these sums matches; null when none.
  Missing* match(const OneReadOutcome& read);
  FieldSet fields_wanted() const;

  std::vector<String> folders_;
  std::unordered_set<String> named_;  // normalised names
  std::vector<Missing> missing_;
  std::vector<FileIdentity> lists_;
};

// A name as the audit compares it.
String audit_key(const String& name);
