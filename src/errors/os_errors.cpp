/*
 * Turns OS failure codes, each tagged as a Windows code or an errno value, into message texts and
 * error objects. Builders join the operation's prefix, any path or description, and the code's
 * text. They then store the code on the error so that later questions such as is_file_not_found
 * read it back. File errors take their concrete kind from the code's platform condition and come
 * back owned through the FileError base.
 */
#include "errors/os_errors.h"

#include "base/message_text.h"
#include "platform/error_codes.h"
#include "platform/text.h"

namespace {

using platform::OsCode;
using platform::OsCondition;

template <class Kind>
std::unique_ptr<FileError> make_file_error(String message, const String& path) {
  return std::make_unique<Kind>(std::move(message), path);
}

std::unique_ptr<FileError> file_error_of_kind(OsCode code, String message, const String& path) {
  // Privilege not held counts as access denied; any condition not listed gives a plain FileError.
  switch (platform::condition_of(code)) {
    case OsCondition::not_found:
      return make_file_error<FileNotFoundError>(std::move(message), path);
    case OsCondition::access_denied:
    case OsCondition::privilege_not_held:
      return make_file_error<FileAccessDeniedError>(std::move(message), path);
    case OsCondition::already_exists:
      return make_file_error<FileAlreadyExistsError>(std::move(message), path);
    case OsCondition::bad_executable:
      return make_file_error<FileBadExecutableError>(std::move(message), path);
    default:
      return make_file_error<FileError>(std::move(message), path);
  }
}

String errno_message(int32 errno_value) {
  // A fixed text, where the platform has one for this value, wins over the runtime's own text.
  if (const char* fixed = platform::fixed_errno_text(errno_value)) return fixed;
  return platform::errno_text(errno_value);
}

// The text of a file error: a bad executable's names its path, as Windows words it.
String file_error_text(OsCode code, const String& path) {
  if (code.is_windows() && code.windows_code() == platform::winerror::kBadExeFormat) {
    // The path is put into the system text, so a zero byte in it raises an ArgumentError first.
    check_no_null_byte(path);
    return strip_system_text(platform::bad_executable_message(path));
  }
  return os_code_message(code);
}

template <class Kind>
Kind with_os_code(Kind error, OsCode code) {
  error.os_code = code;
  return error;
}

}  // namespace

String os_code_message(OsCode code) {
  if (code.is_windows()) return strip_system_text(platform::system_message(code.windows_code()));
  return errno_message(code.errno_value());
}

void check_no_null_byte(const String& text) {
  if (text.find('\0') != String::npos) raise(ArgumentError("String contains null byte"));
}

std::unique_ptr<FileError> file_error(const String& prefix, OsCode code, const String& path) {
  // With prefix "open" and path a/b, the message is "open: 'a/b': " and then the code's text; only
  // the message's copy of the path is escaped.
  auto error = file_error_of_kind(
      code, prefix + ": '" + escape_for_message(path) + "': " + file_error_text(code, path), path);
  // Set here because file_error_of_kind builds the error without its code.
  error->os_code = code;
  return error;
}

IO::Error stream_error(const String& prefix, OsCode code, const String& description) {
  return with_os_code(IO::Error(prefix + " (" + description + "): " + os_code_message(code)), code);
}

IO::Error io_error(const String& prefix, OsCode code) {
  return with_os_code(IO::Error(prefix + ": " + os_code_message(code)), code);
}

RuntimeError runtime_error(const String& prefix, OsCode code) {
  return with_os_code(RuntimeError(prefix + ": " + os_code_message(code)), code);
}

bool is_file_not_found(const Exception& error) {
  // False for an error that carries no OS code.
  return error.os_code && platform::condition_of(*error.os_code) == OsCondition::not_found;
}
