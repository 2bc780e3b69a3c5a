#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "base/types.h"
#include "io/file_descriptor.h"
#include "lists/list_parser.h"
#include "lists/list_reader.h"
#include "platform/result.h"

// Something a list itself says, told in its place among the verdicts.
struct ListNotice {
  enum class Kind : uint8 {
    malformed,             // line: an improperly formatted line (or armour that never ended)
    unknown_algorithm,     // line: a tag naming no digest this checker knows; text: the tag
    unverified_signature,  // the list is clear-signed, and the signature is not checked here
    unreadable,            // the list could not be opened or read on: text says why
  };
  Kind kind = Kind::malformed;
  int64 line = 0;  // 64 bits: a list from a pipe may hold more than 2^31 lines
  String text;
  // malformed: the lines in a row from line on that are improperly formatted, so that a
  // list of many of them is told in few notices.
  int64 lines = 1;
};

// What one line of a list gave: an entry to check, or a notice.
using ListItem = std::variant<ListEntry, ListNotice>;

// One step of a list for the runner, in the list's order: the notices of the lines before an
// entry, then the entry (none at the end of the list, or after kMostNotices notices). A run
// of notices so rides along with the next entry: a list of many malformed lines costs no
// more than reading it.
struct ListStep {
  std::vector<ListNotice> notices;
  std::optional<ListEntry> entry;
};
inline constexpr size_t kMostNotices = 4096;

// The steps of one list, read as they are asked for: the list is opened at the first
// request ("-": standard input, which stays open), read in chunks through the ListReader and
// each line parsed. A failure to open or read the list is its last notice; so is failure,
// when given: why the list cannot be had at all (a pattern that matched nothing).
class ListSteps {
 public:
  explicit ListSteps(const String& list, std::optional<platform::OsCode> failure = std::nullopt);

  // The next step; none once the list has ended.
  std::optional<ListStep> next();

 private:
  // Reads one more chunk, or ends the list: its last lines, and a failure as a notice.
  void read_more();
  void take_line(const ListLine& line);
  // An improperly formatted line: one more of the run the last notice tells, or a new one.
  void malformed();
  void open();
  // Ends the list with the notice that it could not be read, for this reason.
  void fail(const String& reason);

  String list_;
  std::optional<platform::OsCode> failure_;
  ListReader reader_;
  ListParser parser_;
  std::unique_ptr<IO::FileDescriptor> stream_;
  std::unique_ptr<uint8[]> chunk_;
  std::deque<ListItem> ready_;  // at most one chunk's lines
  int64 number_ = 0;
  bool ended_ = false;
  // Which of two algorithms of the same width the list's name says its lines are, if any.
  std::optional<Algorithm> named_algorithm_;
};
