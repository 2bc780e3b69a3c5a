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

// The code of a failed call. Most failures are the system's and come as a Windows error code
// (GetLastError's, or the one the POSIX half gives for the same failure); a failure inside
// the C runtime (a descriptor it does not know, a close it refused) comes as an errno value,
// numbered as this build's C runtime numbers it (<cerrno>'s names hold on both builds).
struct OsCode {
  enum class Numbering : uint8 { windows, crt_errno };
  Numbering numbering;
  uint32 value;

  bool is_windows() const { return numbering == Numbering::windows; }
  int32 errno_value() const { return static_cast<int32>(value); }
};

constexpr OsCode windows_error(uint32 code) {
  return {OsCode::Numbering::windows, code};
}
constexpr OsCode errno_error(int32 value) {
  return {OsCode::Numbering::crt_errno, static_cast<uint32>(value)};
}

// A value or a failure: ok() tells which; value() only means something when ok(), code()
// only when not.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)), ok_(true) {}
  Result(OsCode code) : code_(code.value), numbering_(code.numbering) {}

  bool ok() const { return ok_; }
  const T& value() const { return value_; }
  OsCode code() const { return {numbering_, code_}; }

 private:
  T value_{};
  uint32 code_ = 0;
  OsCode::Numbering numbering_ = OsCode::Numbering::windows;
  bool ok_ = false;
};

// The answer of a call that gives nothing back but may fail. A default-made one is a success.
template <>
class Result<void> {
 public:
  Result() = default;
  Result(OsCode code) : code_(code.value), numbering_(code.numbering), ok_(false) {}

  bool ok() const { return ok_; }
  OsCode code() const { return {numbering_, code_}; }

 private:
  uint32 code_ = 0;
  OsCode::Numbering numbering_ = OsCode::Numbering::windows;
  bool ok_ = true;
};

// A read's result goes back as its value and the code beside it, and nothing more.
static_assert(std::is_trivially_copyable_v<Result<int32>> && sizeof(Result<int32>) == 12);

}  // namespace platform
