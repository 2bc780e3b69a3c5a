#include "jobs/reasons.h"

#include <cerrno>

#include "errors/os_errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

String errno_text(int32 value) {
  return os_code_message(platform::errno_error(value));
}

// The system's own words for a code: on POSIX the text of the errno value it came from, on
// Windows the system's text of the code.
String system_words(platform::OsCode code) {
  if (code.is_windows()) {
    const String native = platform::native_reason(code.windows_code());
    if (!native.empty()) return native;
  }
  return os_code_message(code);
}

}  // namespace

FailureReason failure_reason(platform::OsCode code, const String& path, Opened opened) {
  const platform::OsCode too_long = platform::windows_error(platform::winerror::kFilenameTooLong);
  const platform::OsCondition condition = platform::condition_of(code);
  // A name no file can have: some systems say so, others fail it as a missing one.
  if (code == too_long ||
      (condition == platform::OsCondition::not_found && platform::name_too_long(path))) {
    return {system_words(too_long)};
  }
  switch (condition) {
    case platform::OsCondition::not_found:
      // A path through a file fails as a missing folder does.
      if (platform::leads_through_file(path)) return {errno_text(ENOTDIR)};
      return {errno_text(ENOENT), true};
    case platform::OsCondition::access_denied:
      // A folder is refused at open as a file, as a file without the right is.
      if (opened == Opened::file && platform::names_directory(path)) return {"Is a directory"};
      return {errno_text(EACCES)};
    default:
      return {system_words(code)};
  }
}
