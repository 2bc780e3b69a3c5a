#pragma once

#include <memory>
#include <optional>

#include "io/file_descriptor.h"

// An opened file: the stream of its descriptor plus the path exactly as it was opened.
class File : public IO::FileDescriptor {
 public:
  // Errors about a path; they carry the path (and a second path, unused here).
  class Error : public IO::Error {
   public:
    Error(String message, String path) : IO::Error(std::move(message)), path(std::move(path)) {}
    const char* kind_name() const override { return "File::Error"; }
    [[noreturn]] void throw_self() const override { throw *this; }
    String path;
    std::optional<String> second_path;
  };
  SIXSUM_ERROR_KIND(NotFoundError, Error, "File::NotFoundError");
  SIXSUM_ERROR_KIND(AccessDeniedError, Error, "File::AccessDeniedError");
  SIXSUM_ERROR_KIND(AlreadyExistsError, Error, "File::AlreadyExistsError");
  SIXSUM_ERROR_KIND(BadExecutableError, Error, "File::BadExecutableError");

  // Opens an existing file. The only mode is "r": read-only, shared with readers, writers
  // and deleters. permission_bits matter only for a file that would be created.
  static std::unique_ptr<File> open(const String& path, const String& mode, uint16 permission_bits);

  const String& path() const { return path_; }
  // The path escaped as in open errors: a raw line end or escape sequence in a name would
  // split a report's first line or drive the terminal it is shown on.
  String description() const override;

 private:
  File(int32 descriptor, String path) : IO::FileDescriptor(descriptor), path_(std::move(path)) {}

  String path_;
};
