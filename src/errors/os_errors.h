#pragma once

#include <memory>

#include "errors/errors.h"

// Texts of OS failure codes and the error objects built from them. The codes come from the
// platform as it gave them (platform/result.h); errno values are numbered as this build's C
// runtime numbers them, so <cerrno>'s names hold for them on both builds.

String errno_message(int32 errno_value);
String winerror_message(uint32 code);

// Error builders. Each takes the words of the failed operation (prefix), the code as it was
// fetched right after the failure and, where the message names one, the path or stream.
std::unique_ptr<FileError> file_error_from_errno(const String& prefix, int32 errno_value,
                                                 const String& path);
std::unique_ptr<FileError> file_error_from_winerror(const String& prefix, uint32 code,
                                                    const String& path);
IO::Error stream_error_from_errno(const String& prefix, int32 errno_value,
                                  const String& description);
IO::Error stream_error_from_winerror(const String& prefix, uint32 code, const String& description);
IO::Error io_error_from_winerror(const String& prefix, uint32 code);
RuntimeError runtime_error_from_errno(const String& prefix, int32 errno_value);
RuntimeError runtime_error_from_winerror(const String& prefix, uint32 code);

// Refuses a text with a zero byte, which no OS path can hold.
void check_no_null_byte(const String& text);
