#pragma once

#include <memory>

#include "errors/errors.h"
#include "platform/result.h"

// Texts of OS failure codes and the error objects built from them. The codes come from the
// platform as it gave them (platform/result.h), tagged with their numbering; every function
// here reads the tag, so no caller picks a text or a kind by the numbering it assumes.

// The text of a code: a Windows code's system text, an errno value's C runtime text.
String os_code_message(platform::OsCode code);

// Error builders, one a family. Each takes the words of the failed operation (prefix), the
// code as it was fetched right after the failure and, where the message names one, the path
// or stream. A file error's kind follows the code's meaning (File::NotFoundError, ...).
std::unique_ptr<FileError> file_error(const String& prefix, platform::OsCode code,
                                      const String& path);
IO::Error stream_error(const String& prefix, platform::OsCode code, const String& description);
IO::Error io_error(const String& prefix, platform::OsCode code);
RuntimeError runtime_error(const String& prefix, platform::OsCode code);

// Whether an error was built from a code that means "no such file" (Windows' 2 and 3,
// ENOENT): the one question other code asks of an error's code, answered here once.
bool is_file_not_found(const Exception& error);

// Refuses a text with a zero byte, which no OS path can hold.
void check_no_null_byte(const String& text);
