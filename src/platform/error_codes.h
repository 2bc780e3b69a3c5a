#pragma once

// The Windows error codes the program speaks of, in one place. Both builds use them: the
// Windows build gets them from the system, the POSIX layer reports its failures in them, and
// the layers above tell failures apart by their meaning (condition_of), never by number.
//
// The code tables, one place each, beside where their codes are born. Translations between
// numberings stay in this layer: native errno value to Windows code (and to the errno values
// Windows has) in posix/errors_posix.cpp, since only the POSIX half has native values,
// together with the Windows texts of exactly the codes it makes; Windows code to errno
// value in error_codes.cpp, for both builds, together with the fixed texts of the errno
// values it makes. Other texts: a Windows code's from FormatMessageW, an errno value's from
// the C runtime (text.h). The error kinds of both numberings are made above this layer, in
// errors/os_errors.cpp.

#include "base/types.h"
#include "platform/result.h"

namespace platform::winerror {

// A call the device or handle has no use for (a terminal has no console mode to set).
constexpr WinError kInvalidFunction{1};
constexpr WinError kFileNotFound{2};
constexpr WinError kPathNotFound{3};
constexpr WinError kTooManyOpenFiles{4};
constexpr WinError kAccessDenied{5};
constexpr WinError kInvalidHandle{6};
constexpr WinError kNotEnoughMemory{8};
// A name that must be new already exists (CreateFileW with CREATE_NEW).
constexpr WinError kFileExists{80};
constexpr WinError kInvalidParameter{87};
constexpr WinError kBrokenPipe{109};
constexpr WinError kDiskFull{112};
constexpr WinError kAlreadyExists{183};
constexpr WinError kBadExeFormat{193};
constexpr WinError kFilenameTooLong{206};
// A pipe whose reader has gone: Windows says "being closed", Wine "not connected".
constexpr WinError kNoData{232};
constexpr WinError kPipeNotConnected{233};
constexpr WinError kIoDevice{1117};
constexpr WinError kPrivilegeNotHeld{1314};
constexpr WinError kCantResolveFilename{1921};

}  // namespace platform::winerror

namespace platform {

// The errno value that Windows' C runtime sets when a system call under one of its functions
// fails with the Windows error code: what an open through the C runtime reports. EINVAL
// for a code it does not list.
int32 errno_from_winerror(WinError code);

// The wording Windows' C runtime gives an errno value that errno_from_winerror makes; null
// for any other value, whose text is the C runtime's own (text.h).
const char* fixed_errno_text(int32 value);

// The same failure as the C runtime reports it: an errno value stays as it is, a Windows
// code becomes the errno value the C runtime sets for it.
inline OsCode as_crt_errno(OsCode code) {
  return code.is_windows() ? errno_error(errno_from_winerror(code.windows_code())) : code;
}

// What a failure means to the program, decided here once for both numberings, so that no
// caller compares bare codes of its own choosing. Everything not named is `other`.
enum class OsCondition : uint8 {
  other,
  not_found,           // no such file, or no such directory on the way to it
  access_denied,       // refused: permissions, a directory opened as a file, a handle
                       // opened without the access the call needs
  privilege_not_held,  // refused by a privilege or a security policy, not by the handle
  already_exists,
  bad_executable,
  pipe_ended,    // the other end of the pipe has gone (a read is at its end)
  pipe_closing,  // the reader of a pipe is going or gone (Windows and Wine differ)
  interrupted,   // a call cut short by a signal (EINTR)
};
OsCondition condition_of(OsCode code);

}  // namespace platform
