#include "sixsum-list/list_update.h"

#include <memory>

#include "base/message_text.h"
#include "io/standard_streams.h"
#include "jobs/option_scanner.h"
#include "jobs/reasons.h"
#include "platform/error_codes.h"
#include "platform/files.h"

namespace {

constexpr const char* kProgram = "sixsum-list";
// LIST is read in chunks of this size.
constexpr int32 kReadChunk = 64 * 1024;

void tell(const String& text) {
  try {
    standard_error().write_line(String(kProgram) + ": " + text);
  } catch (const Exception&) {
    // Nowhere left to tell; the exit status still does.
  }
}

bool same_style(const ListStyle& a, const ListStyle& b) {
  return a.one_sum == b.one_sum && a.tag == b.tag && a.end == b.end;
}

// A form in words, for a usage failure: "a list of SHA-256 lines in the BSD form".
String described(const ListStyle& style) {
  String words = "a list of ";
  words += style.one_sum ? String(info_of(*style.one_sum).name) + " lines" : "sixsum lines";
  if (style.tag) words += " in the BSD form";
  if (style.end == '\0') words += ", NUL-ended";
  return words;
}

// The option that asks for a sum alone, as it is typed.
String option_of(Algorithm algorithm) {
  String name(info_of(algorithm).tags[0]);
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return "--" + name;
}

String line_words(int64 number) {
  return "line " + std::to_string(number);
}

}  // namespace

std::optional<ListStyle> style_of_entry(const ListEntry& entry, std::string_view line_text,
                                        bool nul_ended) {
  ListStyle style;
  style.end = nul_ended ? '\0' : '\n';
  switch (entry.format) {
    case ListEntry::Format::sixsum:
      return style;
    case ListEntry::Format::tagged:
      if (!written_alone(entry.algorithm)) return std::nullopt;
      style.one_sum = entry.algorithm;
      style.tag = true;
      return style;
    case ListEntry::Format::gnu:
      break;
  }
  if (written_alone(entry.algorithm)) {
    style.one_sum = entry.algorithm;
  } else if (entry.alternative && written_alone(*entry.alternative)) {
    style.one_sum = *entry.alternative;
  } else {
    return std::nullopt;
  }
  // The list writer writes two blanks between sum and name; a list of one-space lines
  // ("SUM NAME") would read the lines added after its own with a blank before each name.
  // The line is taken as the parser took it: comments before a NUL-ended record's entry,
  // blanks and the escape mark left out.
  while (nul_ended && line_text.starts_with('#') && line_text.find('\n') != line_text.npos) {
    line_text.remove_prefix(line_text.find('\n') + 1);
  }
  while (!line_text.empty() && (line_text.front() == ' ' || line_text.front() == '\t')) {
    line_text.remove_prefix(1);
  }
  if (!line_text.empty() && line_text.front() == '\\') line_text.remove_prefix(1);
  const size_t name_at = entry.sums[0].size() + 1;
  if (line_text.size() < name_at + 2) return std::nullopt;
  const char mark = line_text[name_at];
  if (mark != ' ' && mark != '*') return std::nullopt;
  return style;
}

void HeldList::feed(const char* data, size_t size) {
  if (size == 0) return;
  reader_.feed(data, size, [this](const ListLine& line) { take(line); });
}

void HeldList::finish() {
  reader_.finish([this](const ListLine& line) { take(line); });
  const ListDecoder::Encoding encoding = reader_.encoding();
  if (encoding != ListDecoder::Encoding::bytes && encoding != ListDecoder::Encoding::unknown) {
    refuse("it starts with a byte-order mark, which sixsum-list never writes");
  }
  // A last line without its line end is given one all the same (every record ends with
  // one): the lines added after it must stay lines of their own.
}

void HeldList::refuse(const String& why) {
  if (!refusal_) refusal_ = why;
}

void HeldList::take(const ListLine& line) {
  ++number_;
  if (refusal_) return;
  if (line.armour || line.unsigned_text) {
    refuse("a clear-signed list, whose signature would no longer hold");
    return;
  }
  if (line.too_long) {
    refuse(line_words(number_) + " is improperly formatted");
    return;
  }
  ParsedLine parsed = parser_.parse(line.text, line.nul_ended);
  switch (parsed.kind) {
    case ParsedLine::Kind::ignored:
      break;
    case ParsedLine::Kind::entry:
      take_entry(line, parsed.entry);
      if (refusal_) return;
      break;
    case ParsedLine::Kind::malformed:
    case ParsedLine::Kind::unknown_algorithm:
      refuse(line_words(number_) + " is improperly formatted");
      return;
  }
  HeldRecord record;
  record.bytes.reserve(line.bytes.size() + 1);
  record.bytes.append(line.bytes);
  record.bytes += line.nul_ended ? '\0' : '\n';
  if (parsed.kind == ParsedLine::Kind::entry) {
    names_.insert(parsed.entry.name);
    record.name = std::move(parsed.entry.name);
  }
  records_.push_back(std::move(record));
}

void HeldList::take_entry(const ListLine& line, ListEntry& entry) {
  const std::optional<ListStyle> style = style_of_entry(entry, line.text, line.nul_ended);
  if (!style) {
    refuse(line_words(number_) + " is in a form sixsum-list does not write");
  } else if (!style_) {
    style_ = style;
    style_line_ = number_;
  } else if (!same_style(*style, *style_)) {
    refuse(line_words(number_) + " is not in the form of " + line_words(style_line_));
  }
}

std::variant<ListStyle, String> style_for_update(const ListStyle& asked,
                                                 const std::optional<ListStyle>& held,
                                                 const String& list) {
  if (!held) return asked;
  String option;
  if (asked.one_sum && asked.one_sum != held->one_sum) {
    option = option_of(*asked.one_sum);
  } else if (asked.tag && !held->tag) {
    option = "--tag";
  } else if (asked.end == '\0' && held->end != '\0') {
    option = "-z";
  } else {
    return *held;
  }
  return option + " does not match '" + escape_for_message(list) + "', " + described(*held);
}

bool keep_present(const HeldList& held, const LookByName& look,
                  const std::function<bool(const String& block)>& write,
                  const std::function<void(const String& name, const String& words)>& tell_of,
                  bool& all_looked) {
  String block;
  for (const HeldRecord& record : held.records()) {
    if (record.name) {
      const platform::Result<platform::EntryKind> looked = look(*record.name);
      if (looked.ok() && looked.value() != platform::EntryKind::file) {
        tell_of(*record.name, kNoLongerAFile);
        continue;
      }
      if (!looked.ok()) {
        if (platform::condition_of(looked.code()) == platform::OsCondition::not_found) {
          tell_of(*record.name, kNoLongerThere);
          continue;
        }
        // Perhaps still there: kept, and the run fails, so that LIST stays as it was.
        all_looked = false;
        tell_of(*record.name, failure_reason(looked.code(), *record.name).text);
      }
    }
    block += record.bytes;
    if (block.size() >= kListBlock) {
      if (!write(block)) return false;
      block.clear();
    }
  }
  return block.empty() || write(block);
}

namespace {

// Reads the whole of list into held; false, told, when it cannot be read.
bool read_list(const String& list, HeldList& held) {
  const platform::Result<platform::Handle> opened = platform::open_handle_for_reading(list);
  if (!opened.ok()) {
    tell("cannot update '" + escape_for_message(list) +
         "': " + failure_reason(opened.code(), list).text);
    return false;
  }
  const auto chunk = std::make_unique_for_overwrite<char[]>(kReadChunk);
  for (;;) {
    const platform::Result<int32> got =
        platform::read_file(opened.value(), chunk.get(), kReadChunk);
    if (!got.ok()) {
      (void)platform::close_handle(opened.value());
      tell("cannot update '" + escape_for_message(list) +
           "': " + failure_reason(got.code(), list).text);
      return false;
    }
    if (got.value() == 0) break;
    held.feed(chunk.get(), static_cast<size_t>(got.value()));
  }
  (void)platform::close_handle(opened.value());
  held.finish();
  return true;
}

}  // namespace

bool ListUpdate::start(const String& list, ListStyle& style) {
  identity_ = identity_of(list);
  if (!read_list(list, held_)) return false;
  if (held_.refusal()) {
    tell("cannot update '" + escape_for_message(list) + "': " + *held_.refusal());
    return false;
  }
  const std::variant<ListStyle, String> settled = style_for_update(style, held_.style(), list);
  if (const String* refused = std::get_if<String>(&settled)) {
    usage_failure(kProgram, *refused);
    return false;
  }
  style = std::get<ListStyle>(settled);
  return true;
}

bool ListUpdate::write_kept(ListOutput& output, bool& all_looked) const {
  return keep_present(
      held_, platform::path_kind,
      [&output](const String& block) { return output.write(Slice::of(block)); },
      [](const String& name, const String& words) {
        tell(escape_for_message(name) + ": " + words);
      },
      all_looked);
}
