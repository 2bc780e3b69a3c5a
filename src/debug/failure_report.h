#pragma once

#include "errors/errors.h"
#include "io/file_descriptor.h"

// Writes the body of a failure report to a stream and flushes it:
//   [message] " (" kind ")" newline { "  from " frame-line newline }
// The caller writes what comes before it ("Unhandled exception: ").
void write_error_report(const Exception& error, IO::FileDescriptor& stream);
