#pragma once

#include <initializer_list>

#include "errors/errors.h"

// One argument of write_direct: a text (%s), a signed number (%d) or an address (%p).
class DirectArg {
 public:
  DirectArg(const String& text) : kind_(Kind::Text), text_(text.data()), size_(text.size()) {}
  DirectArg(const char* text);
  DirectArg(const char* text, size_t size) : kind_(Kind::Text), text_(text), size_(size) {}
  DirectArg(int64 number) : kind_(Kind::Number), number_(number) {}
  DirectArg(int32 number) : kind_(Kind::Number), number_(number) {}
  static DirectArg address(uint64 value) {
    DirectArg arg(static_cast<int64>(value));
    arg.kind_ = Kind::Address;
    return arg;
  }

  enum class Kind { Text, Number, Address };
  Kind kind() const { return kind_; }
  const char* text() const { return text_; }
  size_t size() const { return size_; }
  int64 number() const { return number_; }

 private:
  Kind kind_;
  const char* text_ = nullptr;
  size_t size_ = 0;
  int64 number_ = 0;
};

// Writes straight to the standard-error handle, unbuffered, ignoring every result. It is the
// path of last resort, also taken from crash handlers: it allocates nothing and takes no
// lock. Conversions: %s, %d, %p (with l / ll accepted and skipped).
void write_direct(const char* format, std::initializer_list<DirectArg> args = {});

// Reports an error on the direct path: "<prefix>: <message> (<kind>)" and its frame lines.
void report_direct(const char* prefix, const Exception& error);
