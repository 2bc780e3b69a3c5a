#include <errno.h>
#include <string.h>

#include "base/utf.h"
#include "platform/error_codes.h"
#include "platform/posix/posix_internal.h"
#include "platform/text.h"

namespace platform {

std::u16string system_message(WinError code) {
  const char* text = posix::windows_text(code);
  // FormatMessageW ends its system texts with a line end.
  if (text != nullptr) return utf8_to_utf16(String(text) + "\r\n");
  return {};
}

std::u16string bad_executable_message(const String& path) {
  return utf8_to_utf16(path + " is not a valid Win32 application.\r\n");
}

String errno_text(int32 value) {
  // Windows' C runtime has no text for a value it does not know.
  if (!posix::windows_has_errno(value)) return "Unknown error";
  return strerror(value);
}

String native_reason(WinError code) {
  // The codes this layer makes (posix::winerror_from_errno), each with the errno value that
  // stands for it; where several do (EACCES, EPERM and EISDIR are all "access denied"), the
  // one a failure to open a file most often is.
  struct Native {
    WinError code;
    int value;
  };
  static constexpr Native kNative[] = {{winerror::kFileNotFound, ENOENT},
                                       {winerror::kPathNotFound, ENOENT},
                                       {winerror::kTooManyOpenFiles, EMFILE},
                                       {winerror::kAccessDenied, EACCES},
                                       {winerror::kNotEnoughMemory, ENOMEM},
                                       {winerror::kInvalidParameter, EINVAL},
                                       {winerror::kBrokenPipe, EPIPE},
                                       {winerror::kDiskFull, ENOSPC},
                                       {winerror::kFilenameTooLong, ENAMETOOLONG},
                                       {winerror::kCantResolveFilename, ELOOP},
                                       {winerror::kIoDevice, EIO},
                                       {winerror::kPrivilegeNotHeld, EPERM}};
  for (const Native& native : kNative) {
    if (native.code == code) return strerror(native.value);
  }
  return {};
}

String ansi_to_utf8(std::string_view text) {
  return String(text);
}

}  // namespace platform
