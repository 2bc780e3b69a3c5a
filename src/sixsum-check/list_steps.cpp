#include "sixsum-check/list_steps.h"

#include <cerrno>
#include <utility>

#include "base/message_text.h"
#include "errors/checked.h"
#include "errors/errors.h"
#include "errors/os_errors.h"
#include "io/file.h"
#include "jobs/reasons.h"
#include "platform/error_codes.h"
#include "platform/files.h"

namespace {

// Lists are read in chunks, each line checked as soon as it is whole.
constexpr int32 kChunkSize = 32768;

}  // namespace

namespace {

// The algorithm a list's name says its sums are, where the width alone cannot tell: b2sum's
// and sha512sum's lists are named B2SUMS and SHA512SUMS, or end in .b2 and .sha512.
std::optional<Algorithm> algorithm_of_list(const String& list) {
  String name = list.substr(list.find_last_of("/\\") + 1);
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  const auto named = [&name](std::string_view start, std::string_view end) {
    return name.starts_with(start) || name.ends_with(end) || name.ends_with(String(end) + "SUM");
  };
  if (named("B2SUMS", ".B2")) return Algorithm::blake2b512;
  if (named("SHA512SUMS", ".SHA512")) return Algorithm::sha512;
  return std::nullopt;
}

}  // namespace

ListSteps::ListSteps(const String& list, std::optional<platform::OsCode> failure)
    : list_(list), failure_(failure), named_algorithm_(algorithm_of_list(list)) {}

std::optional<ListStep> ListSteps::next() {
  ListStep step;
  while (step.notices.size() < kMostNotices) {
    if (ready_.empty()) {
      if (ended_) break;
      read_more();
      continue;
    }
    ListItem item = std::move(ready_.front());
    ready_.pop_front();
    if (ListEntry* entry = std::get_if<ListEntry>(&item)) {
      step.entry = std::move(*entry);
      break;
    }
    step.notices.push_back(std::move(std::get<ListNotice>(item)));
  }
  if (!step.entry && step.notices.empty()) return std::nullopt;
  return step;
}

void ListSteps::open() {
  if (list_ == "-") {
    IO::StreamOptions options;
    options.owns_descriptor = false;  // standard input stays the process's
    stream_ = std::make_unique<IO::FileDescriptor>(0, options);
  } else {
    stream_ = File::open(list_, "r", platform::kReadPermissionBits);
  }
  stream_->set_read_buffering(false);
  chunk_ = std::make_unique_for_overwrite<uint8[]>(kChunkSize);
}

void ListSteps::fail(const String& reason) {
  // As coreutils' tools tell a list they cannot read: its name, then the reason; standard
  // input by that name, as every other message about it says it.
  ended_ = true;
  const String name = list_ == "-" ? String("standard input") : escape_for_message(list_);
  ready_.push_back(ListNotice{ListNotice::Kind::unreadable, number_, name + ": " + reason});
}

void ListSteps::read_more() {
  const auto each_line = [this](const ListLine& line) { take_line(line); };
  if (failure_) {
    fail(failure_reason(*failure_, list_).text);
    return;
  }
  if (list_.find('\0') != String::npos) {
    // No file has such a name: the list cannot be opened.
    fail(os_code_message(platform::errno_error(EINVAL)));
    return;
  }
  if (list_ == "-" && !stream_ && !platform::usable_handle(0)) {
    // Standard input was closed before the start.
    fail(os_code_message(platform::errno_error(EBADF)));
    return;
  }
  try {
    if (!stream_) open();
    const int32 got = stream_->read(Slice(chunk_.get(), kChunkSize));
    if (got > 0) {
      reader_.feed(reinterpret_cast<const char*>(chunk_.get()), static_cast<size_t>(got),
                   each_line);
      return;
    }
    ended_ = true;
    reader_.finish(each_line);
    // Lines skipped as armour that never ended were never read as entries.
    if (reader_.armour().ended_inside()) malformed();
    if (list_ != "-") stream_->close();
  } catch (const IO::Error& error) {
    // The list itself could not be read: whatever it held from here on goes unchecked.
    if (error.os_code) {
      fail(failure_reason(*error.os_code, list_).text);
    } else {
      fail(error.message() ? *error.message() : String());
    }
  }
}

void ListSteps::malformed() {
  if (!ready_.empty()) {
    ListNotice* last = std::get_if<ListNotice>(&ready_.back());
    if (last != nullptr && last->kind == ListNotice::Kind::malformed &&
        last->line + last->lines == number_) {
      ++last->lines;
      return;
    }
  }
  ready_.push_back(ListNotice{ListNotice::Kind::malformed, number_, {}, 1});
}

void ListSteps::take_line(const ListLine& line) {
  number_ = checked_add(number_, int64{1});
  if (line.unsigned_text) {
    malformed();
    return;
  }
  if (line.armour) {
    if (number_ == 1 && reader_.armour().clear_signed()) {
      ready_.push_back(ListNotice{ListNotice::Kind::unverified_signature, number_, {}});
    }
    return;
  }
  ParsedLine parsed = line.too_long ? ParsedLine{} : parser_.parse(line.text, line.nul_ended);
  switch (parsed.kind) {
    case ParsedLine::Kind::ignored:
      return;
    case ParsedLine::Kind::malformed:
      malformed();
      return;
    case ParsedLine::Kind::unknown_algorithm:
      ready_.push_back(
          ListNotice{ListNotice::Kind::unknown_algorithm, number_, std::move(parsed.algorithm)});
      return;
    case ParsedLine::Kind::entry:
      if (named_algorithm_ && parsed.entry.alternative) {
        // One engine where the list says which; the other only for a sum that does not match.
        ListEntry& entry = parsed.entry;
        if (*entry.alternative == *named_algorithm_) std::swap(entry.algorithm, *entry.alternative);
        if (entry.algorithm == *named_algorithm_) entry.alternative_on_mismatch = true;
      }
      ready_.push_back(std::move(parsed.entry));
      return;
  }
}
