#include "io/file.h"

#include "base/message_text.h"
#include "errors/os_errors.h"
#include "platform/files.h"

std::unique_ptr<File> File::open(const String& path, const String& mode, uint16 permission_bits,
                                 const IO::StreamCalls& calls) {
  if (mode != "r") raise(ArgumentError("Unsupported file mode: " + mode));
  check_no_null_byte(path);
  const String failure = "Error opening file with mode '" + mode + "'";
  const platform::OpenResult opened = platform::open_for_reading(path, permission_bits);
  if (opened.descriptor < 0) {
    const int32 errno_value =
        opened.winerror != 0 ? errno_from_winerror(opened.winerror) : opened.errno_value;
    raise(std::move(*file_error_from_errno(failure, errno_value, path)));
  }
  platform::set_binary_mode(opened.descriptor);
  IO::StreamOptions options;
  options.calls = &calls;
  return std::unique_ptr<File>(new File(opened.descriptor, path, options));
}

String File::description() const {
  return escape_for_message(path_);
}
