#pragma once

// The operating system's own texts for failure codes.

#include <string>
#include <string_view>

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

// How this system words a failure that reached the program as a Windows code: on POSIX, the
// text of the native errno value the POSIX layer makes the code from ("File name too long",
// "Too many levels of symbolic links", "Input/output error"), for every code it makes. Empty
// where the code's own system text is the system's words: always on Windows.
String native_reason(WinError code);

// A line of text that is not valid UTF-8, read as a Windows program without a byte-order
// mark writes it: in the ANSI code page (Windows PowerShell 5.1's Set-Content, Notepad's
// "ANSI"), converted to UTF-8. Elsewhere text has no such second reading: the bytes as they
// are.
String ansi_to_utf8(std::string_view text);

}  // namespace platform
