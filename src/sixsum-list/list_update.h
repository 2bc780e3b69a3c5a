#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/types.h"
#include "jobs/one_read.h"
#include "lists/line_format.h"
#include "lists/list_parser.h"
#include "lists/list_reader.h"
#include "platform/directory.h"
#include "platform/result.h"
#include "sixsum-list/list_output.h"

// sixsum-list --update LIST: a list brought up to date without reading again what it holds.
// The lines of LIST whose files are still there (a regular file at that name, looked at by
// name, never opened) are kept as their bytes stand, in their place; those whose files are
// gone are dropped, each told on standard error; the walk then lists, after them, every file
// it meets that LIST does not name. LIST is read through the list reader and parser the
// checker reads lists with, and its names are compared, unescaped, with the names the walk
// gives (listed_name).

// One record of a list held for an update: its exact bytes, its line end included (a last
// line without one gets one, so that lines added after it stay lines of their own), and the
// name its entry is for; none for an empty line or a comment, which stays where it stands.
struct HeldRecord {
  String bytes;
  std::optional<String> name;
};

// A list read whole for an update, fed its bytes in chunks of any size. It holds only what
// sixsum-list writes: lines of one form, sixsum's or one sum's as coreutils writes it (GNU
// form with two blanks or a mode mark, or the BSD form), ended by line feeds or NULs, names
// escaped or not. Anything else refuses the update, with the reason.
class HeldList {
 public:
  void feed(const char* data, size_t size);
  void finish();

  // Why the list cannot be updated, in words that follow "cannot update 'LIST': "; none
  // while it can.
  const std::optional<String>& refusal() const { return refusal_; }
  // The form of its lines; none for a list without an entry.
  const std::optional<ListStyle>& style() const { return style_; }
  const std::vector<HeldRecord>& records() const { return records_; }
  // Whether an entry is for this name (as the list writer writes a name, unescaped).
  bool names(const String& name) const { return names_.contains(name); }

 private:
  void take(const ListLine& line);
  void take_entry(const ListLine& line, ListEntry& entry);
  void refuse(const String& why);

  ListReader reader_;
  ListParser parser_;
  std::vector<HeldRecord> records_;
  std::unordered_set<String> names_;
  std::optional<ListStyle> style_;
  int64 style_line_ = 0;  // the line the form was taken from
  int64 number_ = 0;      // of the line taken last
  std::optional<String> refusal_;
};

// The form of an entry's line as a ListStyle, line_text its text as the parser read it;
// none for a form the list writer does not write (a one-space GNU line, a sum it does not
// give alone).
std::optional<ListStyle> style_of_entry(const ListEntry& entry, std::string_view line_text,
                                        bool nul_ended);

// The form an update writes in: the list's (held; none for a list without an entry, whose
// form is then the one asked), when the options (asked) ask for none or for the same. Else
// the words of the usage failure.
std::variant<ListStyle, String> style_for_update(const ListStyle& asked,
                                                 const std::optional<ListStyle>& held,
                                                 const String& list);

// What a look at a name answers: what stands there, or the failure's code.
using LookByName = std::function<platform::Result<platform::EntryKind>(const String& name)>;

// Goes through the held records in their order: a record whose file is still a regular file
// (or that is no entry) has its bytes handed to write, in blocks; one whose file is gone, or
// is no regular file any more, is dropped and told (its name and the words). A name that
// cannot be looked at is told with the system's reason and kept; all_looked is then false.
// False when write took no more, which ends the update there.
bool keep_present(const HeldList& held, const LookByName& look,
                  const std::function<bool(const String& block)>& write,
                  const std::function<void(const String& name, const String& words)>& tell,
                  bool& all_looked);

// The words a dropped record is told with.
inline constexpr const char* kNoLongerThere = "no longer there, dropped";
inline constexpr const char* kNoLongerAFile = "no longer a regular file, dropped";

// The update of one run: LIST read and held, its kept lines written first.
class ListUpdate {
 public:
  // Reads LIST and settles the form the run writes in: style holds what the options ask,
  // and LIST's form on return. False, told on standard error, when LIST cannot be read or
  // updated (a usage failure when an option asks for another form).
  bool start(const String& list, ListStyle& style);
  // Writes the kept lines to output, telling each record dropped. all_looked is false when
  // a name could not be looked at. False when the output took no more.
  bool write_kept(ListOutput& output, bool& all_looked) const;
  // Whether LIST has a line for this name, as the walk's listed_name gives it.
  bool names(const String& listed) const { return held_.names(listed); }
  // LIST's own file, which no walk lists.
  const std::optional<FileIdentity>& identity() const { return identity_; }

 private:
  HeldList held_;
  std::optional<FileIdentity> identity_;
};
