#pragma once

#include <memory>

#include "io/file_descriptor.h"

// Makes the stream for standard output (1) or standard error (2). A console writes every
// write through at once; anything else buffers and hands bytes over at each newline.
std::unique_ptr<IO::FileDescriptor> open_standard_stream(int32 descriptor);

// The process's two output streams, made once during start-up and never closed.
struct StandardStreams {
  std::unique_ptr<IO::FileDescriptor> output;
  std::unique_ptr<IO::FileDescriptor> error;
};
StandardStreams& standard_streams();
IO::FileDescriptor& standard_output();
IO::FileDescriptor& standard_error();
