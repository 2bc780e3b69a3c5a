#include "debug/direct_report.h"

#include <cstring>

#include "debug/frame_lines.h"
#include "platform/files.h"
#include "platform/process.h"

DirectArg::DirectArg(const char* text) : kind_(Kind::Text), text_(text), size_(std::strlen(text)) {}

namespace {

// Everything is written: a write that takes only part (a pipe with little room, a signal
// in the middle) is followed by one for the rest. Stops at the first failure, or at a write
// that takes nothing, which would otherwise spin here for ever.
void emit(const char* data, size_t size) {
  const platform::Handle handle = platform::standard_error_handle();
  while (size > 0) {
    const int32 chunk = size > 0x40000000 ? 0x40000000 : static_cast<int32>(size);
    const platform::Result<int32> result = platform::write_file(handle, data, chunk);
    if (!result.ok() || result.value() <= 0 || result.value() > chunk) return;
    data += result.value();
    size -= static_cast<size_t>(result.value());
  }
}

// Formats into a stack buffer: no allocation on this path.
void emit_number(uint64 magnitude, bool negative, unsigned base, const char* prefix) {
  char digits[32];
  int at = sizeof digits;
  do {
    digits[--at] = "0123456789abcdef"[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  if (negative) digits[--at] = '-';
  emit(prefix, std::strlen(prefix));
  emit(digits + at, sizeof digits - static_cast<size_t>(at));
}

}  // namespace

void write_direct(const char* format, std::initializer_list<DirectArg> args) {
  const DirectArg* next = args.begin();
  const char* run = format;
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      ++p;
      continue;
    }
    emit(run, static_cast<size_t>(p - run));
    const char* conversion = p + 1;
    if (*conversion == 'l') ++conversion;
    if (*conversion == 'l') ++conversion;
    const char letter = *conversion;
    const bool known = letter == 's' || letter == 'd' || letter == 'p';
    if (!known || next == args.end()) {
      // Written as it stands, "%" included.
      emit(p, static_cast<size_t>(conversion - p) + (letter != '\0' ? 1 : 0));
    } else {
      const DirectArg& arg = *next++;
      if (letter == 's') {
        if (arg.kind() == DirectArg::Kind::Text) emit(arg.text(), arg.size());
      } else if (letter == 'd') {
        const int64 n = arg.number();
        const uint64 magnitude = n < 0 ? 0 - static_cast<uint64>(n) : static_cast<uint64>(n);
        emit_number(magnitude, n < 0, 10, "");
      } else {
        emit_number(static_cast<uint64>(arg.number()), false, 16, "0x");
      }
    }
    if (letter == '\0') return;
    p = conversion + 1;
    run = p;
  }
  emit(run, static_cast<size_t>(p - run));
}

void report_direct(const char* prefix, const Exception& error) {
  write_direct(
      "%s: %s (%s)\n",
      {DirectArg(prefix), error.message() ? DirectArg(*error.message()) : DirectArg("(no message)"),
       DirectArg(error.kind_name())});
  try {
    if (error.call_stack) {
      for (const String& line : frame_lines(*error.call_stack)) {
        write_direct("  from %s\n", {DirectArg(line)});
      }
    } else {
      write_direct("  (no backtrace)\n");
    }
  } catch (...) {
    const CaughtFailure failure = caught_failure();
    if (failure.error != nullptr) {
      write_direct("Error while trying to dump the backtrace: %s (%s)\n",
                   {failure.error->message() ? DirectArg(*failure.error->message())
                                             : DirectArg("(no message)"),
                    DirectArg(failure.error->kind_name())});
    } else if (failure.foreign_text != nullptr) {
      // Out of memory while making the frame lines: told like an error of our own.
      write_direct("Error while trying to dump the backtrace: %s (RuntimeError)\n",
                   {DirectArg(failure.foreign_text)});
    } else {
      // No failure of ours or of the library: not this report's to tell.
      throw;
    }
  }
}
