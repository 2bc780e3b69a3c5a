#pragma once

#include <vector>

#include "base/types.h"

// The arguments after the program's own name, as UTF-8 texts.
using ArgumentList = std::vector<String>;

// Everything between the C runtime's entry and the exit status: start-up, the checksum run,
// exit handlers, the failure report and the final flushes. Gives 0 or 1.
int32 process_main(int32 argument_count, char** arguments);

// Prepares the process: console code pages, the standard streams, the argument list.
ArgumentList start_up(int32 argument_count, char** arguments);

// The element at index, or IndexError.
const String& argument_at(const ArgumentList& arguments, int32 index);
