#include <errno.h>
#include <string.h>

#include "base/utf.h"
#include "platform/posix/posix_internal.h"
#include "platform/text.h"

namespace platform {
namespace {

struct SystemText {
  uint32 code;
  const char* text;
};

// The Windows English texts of the codes this layer produces, so that messages read the
// same on both platforms.
constexpr SystemText kSystemTexts[] = {
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33,
     "The process cannot access the file because another process has locked a portion of "
     "the file."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {112, "There is not enough space on the disk."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {206, "The filename or extension is too long."},
    {232, "The pipe is being closed."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1314, "A required privilege is not held by the client."},
    {1921, "The name of the file cannot be resolved by the system."},
};

}  // namespace

std::u16string system_message(uint32 code) {
  for (const SystemText& entry : kSystemTexts) {
    // FormatMessageW ends its system texts with a line end.
    if (entry.code == code) return utf8_to_utf16(String(entry.text) + "\r\n");
  }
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

String ansi_to_utf8(std::string_view text) {
  return String(text);
}

}  // namespace platform
