#include "io/file.h"

#include "base/message_text.h"
#include "errors/os_errors.h"
#include "platform/error_codes.h"
#include "platform/files.h"

std::unique_ptr<File> File::open(const String& path, const String& mode, uint16 permission_bits,
                                 const IO::StreamCalls& calls) {
  if (mode != "r") raise(ArgumentError("Unsupported file mode: " + mode));
  check_no_null_byte(path);
  const String failure = "Error opening file with mode '" + mode + "'";
  const platform::Result<int32> opened = platform::open_for_reading(path, permission_bits);
  if (!opened.ok()) {
    // Told as the C runtime's own open tells it, a refusal by the system included.
    std::unique_ptr<FileError> error =
        file_error(failure, platform::as_crt_errno(opened.code()), path);
    // The code kept is the system's own, which tells apart failures that the C runtime words
    // alike (a missing file, a name too long).
    error->os_code = opened.code();
    raise(std::move(*error));
  }
  const int32 descriptor = opened.value();
  // Reads go to the handle itself, past the C runtime's translation: the mode matters only to
  // the C runtime's own reads of the descriptor, so a refused change is ignored.
  static_cast<void>(platform::set_binary_mode(descriptor));
  IO::StreamOptions options;
  options.calls = &calls;
  return std::unique_ptr<File>(new File(descriptor, path, options));
}

String File::description() const {
  return escape_for_message(path_);
}
