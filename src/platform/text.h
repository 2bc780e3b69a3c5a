#pragma once

// The operating system's own texts for failure codes.

#include <string>

#include "base/types.h"
#include "platform/result.h"

namespace platform {

// The system text of a Windows error code as FormatMessageW gives it from a 256-unit buffer
// (UTF-16, trailing line end included); empty when there is none.
std::u16string system_message(WinError code);

// The text of winerror::kBadExeFormat with the path as its insert, from a 512-unit buffer; empty on
// failure.
std::u16string bad_executable_message(const String& path);

// The C runtime's strerror text of an errno value of this build's numbering; "Unknown
// error" where Windows' C runtime has no such value.
String errno_text(int32 value);

}  // namespace platform
