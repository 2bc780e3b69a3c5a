/*
 * Reads names from a file or from standard input, one 64 KiB chunk at a time, and hands them out
 * one per next() call. open() must succeed first: until then next() gives nothing, and the chunk
 * does not exist. at_ and size_ mark the unread part of the chunk, and read_more refills it. A
 * failed read ends the list with one last entry: the list file itself, with its code.
 * PathsThenLists gives the command-line paths first, then drains each list in turn.
 */
#include "jobs/name_list.h"

#include <cerrno>
#include <cstring>

#include "platform/error_codes.h"
#include "platform/process.h"

namespace {

constexpr int32 kNameChunk = 64 * 1024;

}  // namespace

NameList::NameList(String file, char end) : file_(std::move(file)), end_(end) {}

NameList::~NameList() {
  // For "-", owned_ stays false, so standard input is left open.
  if (owned_) (void)platform::close_handle(handle_);
}

std::optional<platform::OsCode> NameList::open() {
  if (file_ == "-") {
    const std::optional<platform::Handle> input = platform::usable_handle(0);
    // Standard input closed before the start.
    if (!input) return platform::errno_error(EBADF);
    handle_ = *input;
  } else {
    const platform::Result<platform::Handle> opened = platform::open_handle_for_reading(file_);
    if (!opened.ok()) return opened.code();
    handle_ = opened.value();
    owned_ = true;
  }
  opened_ = true;
  // Allocated only after a successful open; next() checks opened_ first, so it never reads through
  // a null chunk.
  chunk_ = std::make_unique_for_overwrite<char[]>(kNameChunk);
  return std::nullopt;
}

bool NameList::read_more() {
  const platform::Result<int32> got = platform::read_file(handle_, chunk_.get(), kNameChunk);
  at_ = 0;
  size_ = 0;
  if (got.ok()) {
    size_ = static_cast<size_t>(got.value());
    return size_ > 0;
  }
  // A pipe on Windows tells its end as a broken pipe.
  if (got.code() == platform::windows_error(platform::winerror::kBrokenPipe)) return false;
  failure_ = got.code();
  return false;
}

std::optional<NamedPath> NameList::next() {
  if (!opened_ || ended_) return std::nullopt;
  String name;
  for (;;) {
    if (at_ == size_) {
      if (!read_more()) {
        ended_ = true;
        if (failure_) return NamedPath{file_, failure_};
        // A name still gathered here had no end character; it is still a name, and is returned.
        if (name.empty()) return std::nullopt;
        break;
      }
    }
    const char* start = chunk_.get() + at_;
    const void* found = std::memchr(start, end_, size_ - at_);
    // Worked example: chunk "a\nb" with at_ = 0. The separator is found at 1, so length is 1 and
    // name is "a". at_ then moves past the separator to 2.
    const size_t length = found == nullptr ? size_ - at_ : static_cast<const char*>(found) - start;
    name.append(start, length);
    at_ += length;
    if (found == nullptr) continue;
    ++at_;
    if (end_ == '\n' && !name.empty() && name.back() == '\r' &&
        platform::path_rules() == platform::PathRules::Windows) {
      name.pop_back();
    }
    // An empty name, such as a blank line, sends the loop on to the next one.
    if (!name.empty()) break;
  }
  // No path holds a NUL: the system would take the name as ending there.
  if (name.find('\0') != String::npos) return NamedPath{name, platform::errno_error(EINVAL)};
  return NamedPath{std::move(name), std::nullopt};
}

std::optional<NamedPath> PathsThenLists::next() {
  if (next_path_ < paths_.size()) return std::move(paths_[next_path_++]);
  for (; next_list_ < lists_.size(); ++next_list_) {
    // A list that returns nothing has ended, so the loop moves on to the next list. A list that
    // still yields keeps next_list_ where it is.
    if (std::optional<NamedPath> named = lists_[next_list_]->next()) return named;
  }
  return std::nullopt;
}
