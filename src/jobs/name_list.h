#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/types.h"
#include "jobs/walk.h"
#include "platform/files.h"
#include "platform/result.h"

// The paths a file of names gives (--files-from): one a line, a line feed ending each (on
// Windows a carriage return before it is dropped), or NUL-ended names. The last name needs
// no end. An empty name names nothing and is passed over. Names are taken as they are: no
// wildcard is expanded, no quote or escape is read. A name holding a NUL (in a file of lines)
// can be no path: it fails in its place as a path that cannot be. The file is read as the
// walk needs names, a chunk at a time; a name is held only while it is walked.
class NameList : public PathSource {
 public:
  // file: "-" for standard input; end: '\n' or '\0'.
  NameList(String file, char end);
  ~NameList() override;
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;

  // Opens the file: none, or why it cannot be read.
  std::optional<platform::OsCode> open();
  // The next name; a read that fails gives the file itself, failed with its code, and ends
  // the list there.
  std::optional<NamedPath> next() override;

 private:
  // Reads the next chunk; false at the end, or after a failure (then failure_).
  bool read_more();

  String file_;
  char end_;
  platform::Handle handle_{};
  bool opened_ = false;
  bool owned_ = false;  // the handle is ours to close: not standard input's
  bool ended_ = false;
  std::optional<platform::OsCode> failure_;
  std::unique_ptr<char[]> chunk_;
  size_t size_ = 0;  // bytes in chunk_
  size_t at_ = 0;    // the first not taken
};

// The paths of a command line, then those of each file of names in turn.
class PathsThenLists : public PathSource {
 public:
  PathsThenLists(std::vector<NamedPath> paths, std::vector<std::unique_ptr<NameList>> lists)
      : paths_(std::move(paths)), lists_(std::move(lists)) {}
  std::optional<NamedPath> next() override;

 private:
  std::vector<NamedPath> paths_;
  size_t next_path_ = 0;
  std::vector<std::unique_ptr<NameList>> lists_;
  size_t next_list_ = 0;
};
