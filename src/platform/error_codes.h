#pragma once

// The Windows error codes and console mode bits the program speaks of, in one place. Both
// builds use them: the Windows build gets them from the system, the POSIX layer reports its
// failures in them, and the layers above tell failures apart by them.
//
// The code tables, one place each. Translations between numberings stay in this layer:
// native errno value to Windows code (and to the errno values Windows has) in
// posix/errors_posix.cpp, since only the POSIX half has native values; Windows code to
// errno value in error_codes.cpp, for both builds. Texts: a Windows code's from
// FormatMessageW, or posix/text_posix.cpp; an errno value's from errors/os_errors.cpp where
// the wording is fixed, else the C runtime's (text.h). The error kinds of both numberings
// are made above this layer, in errors/os_errors.cpp.

#include "base/types.h"
#include "platform/result.h"

namespace platform::winerror {

// A call the device or handle has no use for (a terminal has no console mode to set).
constexpr uint32 kInvalidFunction = 1;
constexpr uint32 kFileNotFound = 2;
constexpr uint32 kPathNotFound = 3;
constexpr uint32 kTooManyOpenFiles = 4;
constexpr uint32 kAccessDenied = 5;
constexpr uint32 kInvalidHandle = 6;
constexpr uint32 kNotEnoughMemory = 8;
constexpr uint32 kInvalidParameter = 87;
constexpr uint32 kBrokenPipe = 109;
constexpr uint32 kDiskFull = 112;
constexpr uint32 kAlreadyExists = 183;
constexpr uint32 kBadExeFormat = 193;
constexpr uint32 kFilenameTooLong = 206;
// A pipe whose reader has gone: Windows says "being closed", Wine "not connected".
constexpr uint32 kNoData = 232;
constexpr uint32 kPipeNotConnected = 233;
constexpr uint32 kIoDevice = 1117;
constexpr uint32 kPrivilegeNotHeld = 1314;
constexpr uint32 kCantResolveFilename = 1921;

}  // namespace platform::winerror

namespace platform {

// The errno value that Windows' C runtime sets when a system call under one of its functions
// fails with the Windows error code: what an open through the C runtime reports. EINVAL
// for a code it does not list.
int32 errno_from_winerror(uint32 code);

// The errno value the C runtime reports for a failure of either numbering.
inline int32 errno_of(OsCode code) {
  return code.is_windows() ? errno_from_winerror(code.value) : code.errno_value();
}

}  // namespace platform

namespace platform::console_mode {

// Escape sequences written to the console are interpreted (ENABLE_VIRTUAL_TERMINAL_PROCESSING).
constexpr uint32 kVirtualTerminalProcessing = 0x0004;

}  // namespace platform::console_mode
