#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include "base/types.h"
#include "jobs/exclusions.h"
#include "jobs/one_read.h"
#include "lists/list_parser.h"
#include "platform/process.h"
#include "platform/result.h"
#include "sixsum-check/audit_index.h"

// The audit of folders against the lists checked: which files under them no entry names
// (new), which of those carry the sums of an entry whose file is missing (moved), and what
// under them is no file to audit.
//
// Names are compared as the lists and the walk spell them, after one normalisation: "."
// parts and doubled separators are dropped ("./a//b" is "a/b"); on Windows "\" is a
// separator as "/" is. Nothing else is resolved (no "..", no links, no absolute form), so a
// folder is audited against lists whose names start as the folder is given: lists made by
// `sixsum-list DIR` audited with --audit DIR. On Windows a path met that no entry names
// exactly is paired, letter case aside, with an entry whose file the check found and which
// no path met names exactly (one path to an entry): so a list written in other letters than
// the folder's still passes, and a.jpg beside a listed A.jpg (a folder that tells case) is
// new. Such a path is settled after the walk, when every exact name is known: its line, if
// it gets one, comes after the walk's.
//
// A new file matches a missing entry when every sum the entry gives equals the file's: all
// six for a sixsum line, the one sum of a GNU or BSD line (MD5, SHA-1, SHA-256, SHA-512; a
// 128-digit sum as SHA-512). A line of another digest is never matched. New files are read
// once, with only the engines the missing entries still unmatched need, and only while
// there are such entries; each costs a look-up by its sums, not a pass over the entries.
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

  explicit Audit(std::vector<String> folders, platform::PathRules rules = platform::path_rules());

  // What the walk leaves out (--exclude): never new, never not audited, an excluded folder
  // never read. An entry that names such a file is checked all the same.
  void set_exclusions(Exclusions excluded) { excluded_ = std::move(excluded); }

  // A list being checked: never new, whatever folder it lies in. Known by its identity; a
  // list that cannot be opened here is not in any folder to be met either.
  void exclude_list(const String& path);
  // An entry met in a list whose file the check found: its file is not new.
  void note_entry(const ListEntry& entry);
  // An entry whose file does not exist: its file is not new either, and its verdict (the
  // message, "NAME: REASON") waits for the walk.
  void note_missing(const ListEntry& entry, const String& message);

  // Walks the folders in their order: each regular file no entry named is told new, or
  // moved from the first missing entry it matches (which is then matched, once); a file
  // met twice (folders inside one another) is told once. Then the missing entries left,
  // in list order. Once.
  Counts finish(const Sink& sink);

  // The slots, names and entries looked at so far: a measure of the audit's work that tests
  // can hold against the number of entries and files, where a time could not be trusted.
  int64 work() const { return names_.probes() + missing_.probes(); }

 private:
  // Whether the path of this key is met for the first time and no entry names it exactly.
  bool first_and_unlisted(const String& key);
  void meet_file(const String& path, const Sink& sink, Counts& counts);
  // A file no entry names: new, or moved.
  void tell_unnamed(const String& path, const Sink& sink, Counts& counts);
  String message_of(MissingIndex::Id id) const;

  platform::PathRules rules_;
  std::vector<String> folders_;
  Exclusions excluded_;
  AuditNames names_;
  MissingIndex missing_;
  // The names of missing entries where the list does not spell them as their key.
  ByteArena spelled_;
  // The reasons of the missing entries' messages, each once; kWhole marks a message kept
  // whole, whose reason could not be told from the name.
  static constexpr uint32 kWhole = 1u << 31;
  std::vector<String> reasons_;
  std::unordered_map<String, uint32> reason_ids_;
  std::vector<FileIdentity> lists_;
  // Paths met that no entry names exactly but one may, letter case aside: settled after
  // the walk.
  std::vector<String> held_;
};
