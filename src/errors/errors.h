#pragma once

#include <exception>
#include <memory>
#include <optional>

#include "base/types.h"
#include "platform/result.h"

class CallStack;

// Root of every error the program raises. An error carries its message (or none), the call
// stack of the place where it was first raised, and the OS code it came from, if any.
class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(String message) : message_(std::move(message)) {}
  ~Exception() override;
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;

  const std::optional<String>& message() const { return message_; }
  const char* what() const noexcept override { return message_ ? message_->c_str() : ""; }

  // The full kind name as reports print it ("File::NotFoundError").
  virtual const char* kind_name() const { return "Exception"; }

  // Throws a copy of this error as its own dynamic kind, so that an error built through a
  // base-class reference is still caught as what it is.
  [[noreturn]] virtual void throw_self() const { throw *this; }

  // Shared between copies, so the stack of the first raise survives every rethrow.
  std::shared_ptr<CallStack> call_stack;
  // The code the OS gave for the failure, tagged with its numbering (errors/os_errors.h
  // builds errors from it and answers what it means).
  std::optional<platform::OsCode> os_code;

 private:
  std::optional<String> message_;
};

// Declares an error kind: its base, its printed name, the hooks every kind needs, and the
// members of its own that a kind may add after these (a constructor, fields).
#define SIXSUM_ERROR_KIND(Name, Base, full_name, ...)              \
  class Name : public Base {                                       \
   public:                                                         \
    using BaseKind = Base;                                         \
    using BaseKind::BaseKind;                                      \
    const char* kind_name() const override { return full_name; }   \
    [[noreturn]] void throw_self() const override { throw *this; } \
    __VA_ARGS__                                                    \
  }

SIXSUM_ERROR_KIND(IndexError, Exception, "IndexError");
SIXSUM_ERROR_KIND(ArgumentError, Exception, "ArgumentError");
SIXSUM_ERROR_KIND(OverflowError, Exception, "OverflowError");
SIXSUM_ERROR_KIND(RuntimeError, Exception, "RuntimeError");

namespace IO {
SIXSUM_ERROR_KIND(Error, Exception, "IO::Error");
}  // namespace IO

// Errors about a path, which they carry. Opened files know them by their printed names, as
// File::Error and its kinds (FileErrorKinds below). (Left as written: the formatter lays out
// a class body inside a macro's arguments as one expression.)
// clang-format off
SIXSUM_ERROR_KIND(FileError, IO::Error, "File::Error",
  FileError(String message, String path) : BaseKind(std::move(message)), path(std::move(path)) {}
  String path;
);
// clang-format on
SIXSUM_ERROR_KIND(FileNotFoundError, FileError, "File::NotFoundError");
SIXSUM_ERROR_KIND(FileAccessDeniedError, FileError, "File::AccessDeniedError");
SIXSUM_ERROR_KIND(FileAlreadyExistsError, FileError, "File::AlreadyExistsError");
SIXSUM_ERROR_KIND(FileBadExecutableError, FileError, "File::BadExecutableError");
// A path that names no file to read: a FIFO, a socket or a character device, which could
// make a reader wait or never end.
SIXSUM_ERROR_KIND(FileNotRegularError, FileError, "File::NotRegularError");

// The same kinds under the names an opened file gives them (File::NotFoundError, ...), for
// File to take in whole.
struct FileErrorKinds {
  using Error = FileError;
  using NotFoundError = FileNotFoundError;
  using AccessDeniedError = FileAccessDeniedError;
  using AlreadyExistsError = FileAlreadyExistsError;
  using BadExecutableError = FileBadExecutableError;
};

// The raise step: gives the error the call stack of this place unless it already has one,
// then throws it as its own kind. Every error of the program leaves through here. Kept out
// of line, so that the raising function keeps a frame of its own in the call stack, apart
// from the raise machinery, which reports leave out.
[[noreturn, gnu::noinline]] void raise(Exception&& error);

// What a catch-all handler caught, told apart once for every handler that must say what
// failed: one of the program's own errors; otherwise the text of a failure of the C++
// library (out of memory, say), or none for a thrown object that is no std::exception. Asked
// for inside the handler only: what it points to lives as long as the handler.
struct CaughtFailure {
  const Exception* error;
  const char* foreign_text;
};
CaughtFailure caught_failure();
