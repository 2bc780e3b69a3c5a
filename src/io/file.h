#pragma once

#include <memory>
#include <optional>

#include "io/file_descriptor.h"

// An opened file: the stream of its descriptor plus the path exactly as it was opened.
class File : public IO::FileDescriptor, public FileErrorKinds {
 public:
  // Opens an existing file. The only mode is "r": read-only, shared with readers, writers
  // and deleters. permission_bits matter only for a file that would be created. Reads go
  // through calls (the system's own but in tests).
  static std::unique_ptr<File> open(const String& path, const String& mode, uint16 permission_bits,
                                    const IO::StreamCalls& calls = IO::StreamCalls::system());

  const String& path() const { return path_; }
  // The path escaped as in open errors: a raw line end or escape sequence in a name would
  // split a report's first line or drive the terminal it is shown on.
  String description() const override;

 private:
  File(int32 descriptor, String path, const IO::StreamOptions& options)
      : IO::FileDescriptor(descriptor, options), path_(std::move(path)) {}

  String path_;
};
