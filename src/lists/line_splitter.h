#pragma once

#include <cstring>
#include <string_view>

#include "base/types.h"

// The longest line a checksum list may hold. The longest name any platform can open is
// Windows' 32 767 UTF-16 units, at most 98 301 bytes of UTF-8; escaped as GNU lists escape
// names it is at most twice that, and the sums before it add 286 bytes. A line longer than
// this bound cannot be valid, so it is reported as improperly formatted and skipped to its
// end without being held whole: a list's memory stays bounded whatever it holds.
constexpr int32 kMaxListLine = 256 * 1024;

// Cuts a stream of bytes, fed in chunks of any size, into lines. Lines end with a line feed,
// or, in a list of NUL-ended records (for names that may hold line ends), with a zero byte.
// Such a list is known by a zero byte among its first kMaxListLine + 1 bytes, where the end of
// its first record must lie, however many line feeds its names hold before it; those bytes
// wait until that is known. A line longer than kMaxListLine is not kept: its bytes are
// dropped as they arrive, and at its end it is given as too long (and empty). The last line
// counts even without its line end.
class LineSplitter {
 public:
  // Calls on_line(std::string_view line, bool too_long) for every line ended in data.
  template <class OnLine>
  void feed(const char* data, size_t size, OnLine&& on_line);
  // Gives the last line when it has no line end.
  template <class OnLine>
  void finish(OnLine&& on_line);
  // Whether the lines are NUL-ended records; known once the first line has been given.
  bool nul_ended() const { return separator_ == '\0'; }

 private:
  // Takes the list's first bytes until its line end is known; then cuts them like the rest.
  template <class OnLine>
  void feed_head(const char* data, size_t size, OnLine&& on_line);
  template <class OnLine>
  void cut(const char* data, size_t size, OnLine&& on_line);

  String head_;  // the first bytes, while the line end is not yet known
  String pending_;
  bool too_long_ = false;
  bool started_ = false;  // bytes have come since the last line end
  int separator_ = -1;    // '\n' or '\0' once known
};

template <class OnLine>
void LineSplitter::feed_head(const char* data, size_t size, OnLine&& on_line) {
  const size_t wanted = static_cast<size_t>(kMaxListLine) + 1 - head_.size();
  const size_t taken = size < wanted ? size : wanted;
  const bool zero = std::memchr(data, '\0', taken) != nullptr;
  head_.append(data, taken);
  if (!zero && head_.size() <= static_cast<size_t>(kMaxListLine)) return;
  separator_ = zero ? '\0' : '\n';
  String head;
  head.swap(head_);
  cut(head.data(), head.size(), on_line);
  cut(data + taken, size - taken, on_line);
}

template <class OnLine>
void LineSplitter::feed(const char* data, size_t size, OnLine&& on_line) {
  if (separator_ < 0) {
    feed_head(data, size, on_line);
  } else {
    cut(data, size, on_line);
  }
}

template <class OnLine>
void LineSplitter::cut(const char* data, size_t size, OnLine&& on_line) {
  while (size > 0) {
    const char* end = static_cast<const char*>(std::memchr(data, separator_, size));
    const size_t length = end != nullptr ? static_cast<size_t>(end - data) : size;
    if (!too_long_) {
      if (pending_.size() + length > static_cast<size_t>(kMaxListLine)) {
        too_long_ = true;
        String().swap(pending_);  // its memory goes too
      } else if (end != nullptr && pending_.empty()) {
        // The whole line is in this chunk: no copy.
        started_ = false;
        on_line(std::string_view(data, length), false);
        data += length + 1;
        size -= length + 1;
        continue;
      } else {
        pending_.append(data, length);
      }
    }
    started_ = true;
    if (end == nullptr) return;
    if (too_long_) {
      too_long_ = false;
      on_line(std::string_view(), true);
    } else {
      on_line(std::string_view(pending_), false);
      pending_.clear();
    }
    started_ = false;
    data += length + 1;
    size -= length + 1;
  }
}

template <class OnLine>
void LineSplitter::finish(OnLine&& on_line) {
  if (separator_ < 0) {
    // A short list: its whole is its head.
    separator_ = head_.find('\0') != String::npos ? '\0' : '\n';
    String head;
    head.swap(head_);
    cut(head.data(), head.size(), on_line);
  }
  if (!started_) return;
  if (too_long_) {
    on_line(std::string_view(), true);
  } else {
    on_line(std::string_view(pending_), false);
  }
  pending_.clear();
  too_long_ = false;
  started_ = false;
}
