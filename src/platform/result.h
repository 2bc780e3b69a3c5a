#pragma once

// The one shape in which the platform answers a call that can fail: the value, or the code
// the system gave for the failure, with the numbering it came in. The layers above tell
// failures apart and make their errors from the code. Nothing here raises or allocates: a
// result of a plain value is that value and the code side by side, copied as they are, so
// that every read of every pass can afford one.

#include <type_traits>
#include <utility>

#include "base/types.h"

namespace platform {

// A Windows error code (GetLastError's, or the one the POSIX half gives for the same
// failure). A type of its own, so that a code is never taken for a count or a size: it
// becomes a number only where it is asked for as one (an enum of this type holds any code,
// named in error_codes.h or not).
enum class WinError : uint32 {};

constexpr uint32 number_of(WinError code) {
  return static_cast<uint32>(code);
}

// Stops the program at once with a short line on standard error: a misuse of a Result or
// an OsCode that no input can cause. Async-signal-safe.
[[noreturn]] void misuse_fault(const char* what) noexcept;

// The code of a failed call, tagged with its numbering. Most failures are the system's and
// come as a Windows error code; a failure inside the C runtime (a descriptor it does not
// know, a close it refused) comes as an errno value, numbered as this build's C runtime
// numbers it (<cerrno>'s names hold on both builds). Each side is read only through its own
// accessor, which faults when the tag says otherwise.
class OsCode {
 public:
  enum class Numbering : uint8 { windows, crt_errno };

  static constexpr OsCode windows(WinError code) {
    return OsCode(Numbering::windows, number_of(code));
  }
  static constexpr OsCode crt_errno(int32 value) {
    return OsCode(Numbering::crt_errno, static_cast<uint32>(value));
  }

  Numbering numbering() const { return numbering_; }
  bool is_windows() const { return numbering_ == Numbering::windows; }
  WinError windows_code() const {
    if (!is_windows()) misuse_fault("an errno value read as a Windows code");
    return WinError{value_};
  }
  int32 errno_value() const {
    if (is_windows()) misuse_fault("a Windows code read as an errno value");
    return static_cast<int32>(value_);
  }
  bool operator==(const OsCode&) const = default;

 private:
  // A Result keeps the two parts apart, beside its own flag, to stay as small as it is.
  template <class>
  friend class Result;

  constexpr OsCode(Numbering numbering, uint32 value) : value_(value), numbering_(numbering) {}
  uint32 value_;
  Numbering numbering_;
};

constexpr OsCode windows_error(WinError code) {
  return OsCode::windows(code);
}
constexpr OsCode errno_error(int32 value) {
  return OsCode::crt_errno(value);
}

// A value or a failure: ok() tells which; value() of a failure and code() of a success are
// faults of the caller and stop the program (in every build: a default value read on would
// be a wrong answer given as a right one). A Windows code is no value, so a failure is made
// only from an OsCode (windows_error, errno_error), never by returning a code.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)), ok_(true) {}
  Result(OsCode code) : value_{}, code_(code.value_), numbering_(code.numbering_) {}
  // A bare code would otherwise count as a success holding its number.
  Result(WinError) = delete;

  bool ok() const { return ok_; }
  const T& value() const {
    if (!ok_) misuse_fault("value() of a failed Result");
    return value_;
  }
  OsCode code() const {
    if (ok_) misuse_fault("code() of a successful Result");
    return OsCode(numbering_, code_);
  }

 private:
  T value_;
  uint32 code_ = 0;
  OsCode::Numbering numbering_ = OsCode::Numbering::windows;
  bool ok_ = false;
};

// The answer of a call that gives nothing back but may fail. A default-made one is a success.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(OsCode code) : code_(code), ok_(false) {}
  Result(WinError) = delete;

  bool ok() const { return ok_; }
  OsCode code() const {
    if (ok_) misuse_fault("code() of a successful Result");
    return code_;
  }

 private:
  OsCode code_ = OsCode::windows(WinError{});
  bool ok_ = true;
};

// A read's result goes back as its value and the code beside it, and nothing more.
static_assert(std::is_trivially_copyable_v<Result<int32>> && sizeof(Result<int32>) == 12);

}  // namespace platform
