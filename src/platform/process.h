#pragma once

// Process-wide facilities: start-up preparation, the environment and the raw standard-error
// handle used when nothing else can be trusted. A call that can fail answers with a Result
// (platform/result.h) holding the Windows error code of the failure.

#include <optional>

#include "base/types.h"
#include "platform/files.h"
#include "platform/result.h"

namespace platform {

// Makes the standard descriptors safe to rely on before anything else opens a file.
void prepare_process();

std::optional<String> environment_variable(const char* name);

// The standard-error handle as the process holds it, possibly missing (-1, or what
// GetStdHandle gives: the direct path writes to it all the same and loses the text).
Handle standard_error_handle();

// The wide-character command line as UTF-8 strings, each zero-terminated; released with
// free_utf8_arguments. Only the Windows entry needs these.
char** utf8_arguments(int argument_count, wchar_t** arguments);
void free_utf8_arguments(int argument_count, char** arguments);

// The process's working directory.
Result<String> current_directory();

// How this system spells paths: Windows takes both slashes as separators and compares
// names without letter case; POSIX has one separator and exact names.
enum class PathRules { Windows, Posix };
PathRules path_rules();

}  // namespace platform
