#pragma once

// The Windows error codes and console mode bits the program speaks of, in one place. Both
// builds use them: the Windows build gets them from the system, the POSIX layer reports its
// failures in them, and the layers above tell failures apart by them.

#include "base/types.h"

namespace platform::winerror {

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

namespace platform::console_mode {

// Escape sequences written to the console are interpreted (ENABLE_VIRTUAL_TERMINAL_PROCESSING).
constexpr uint32 kVirtualTerminalProcessing = 0x0004;

}  // namespace platform::console_mode
