#pragma once

#include <memory>

#include "base/slice.h"
#include "errors/errors.h"
#include "platform/files.h"

namespace IO {

// A line shown on a terminal only for the moment (the progress status). It has to go
// before any other byte reaches the terminal, so the streams call erase() before each OS
// write. erase() must not raise: a status line is never worth failing the write that
// follows it.
class TransientLine {
 public:
  virtual void erase() noexcept = 0;

 protected:
  ~TransientLine() = default;
};

// A byte stream over a C runtime descriptor. The OS handle is looked up from the descriptor
// at every OS call and never stored. Reading (with an optional read buffer) and closing
// serve files; writing with its sync / flush-on-newline rules serves the standard streams.
class FileDescriptor {
 public:
  static constexpr int32 kDefaultBufferSize = 32768;

  explicit FileDescriptor(int32 descriptor) : descriptor_(descriptor) {}
  virtual ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // Places up to destination.size() bytes at its start; 0 means end of input.
  int32 read(Slice destination);

  void write(Slice data);
  void write_line(const String& text);
  void flush();

  // Writes out pending output and releases the descriptor. A second call does nothing.
  void close();

  // How the stream names itself in error messages.
  virtual String description() const;

  // The size in bytes of what a read would deliver in all, or -1 when the stream is no
  // file on a disk (a console, a pipe) or its size cannot be had. Never raises.
  int64 size() const;
  // How many columns wide the console behind the stream is; 0 when unknown.
  int32 columns() const;
  // Whether the stream reads or writes a console (a terminal on POSIX). Never raises.
  bool console() const;
  // What kind of file is behind the stream, its identity, size and last-write time, as far
  // as the system tells them. Never raises.
  platform::FileFacts facts() const;

  int32 descriptor() const { return descriptor_; }
  int32 pending() const { return pending_; }

  bool closed = false;
  bool read_buffering = true;
  bool sync = false;
  bool flush_on_newline = false;
  bool blocking = true;
  bool close_on_destroy = true;
  int32 buffer_size = kDefaultBufferSize;
  // A console that interprets escape sequences (virtual-terminal processing on); only the
  // standard streams find this out.
  bool virtual_terminal = false;
  // Erased before this stream hands any byte to the OS; not owned.
  TransientLine* transient_line = nullptr;

  // The OS read behind this stream. Tests put another one here to meet failures that a real
  // file seldom shows (a locked byte range, a broken pipe).
  platform::IoResult (*os_read_call)(platform::Handle, void*, int32) = platform::read_file;
  // The console test of the read path; tests count its calls through a stand-in.
  bool (*console_mode_call)(platform::Handle, uint32*) = platform::get_console_mode;
  // The OS write behind this stream; tests put a model here (partial writes, failures).
  platform::IoResult (*os_write_call)(platform::Handle, const void*, int32) = platform::write_file;
  // The width of the console behind the stream; tests make one of any width here.
  int32 (*console_columns_call)(platform::Handle) = platform::console_columns;

 private:
  int32 os_read(uint8* destination, int32 count);
  void unbuffered_write(Slice data);

  // Whether the handle behind the descriptor is a console, asked on the first OS read. An
  // open handle does not change kind, and the question costs a system call (under Wine a
  // server round trip) that would otherwise be paid on every read.
  enum class ConsoleTest : uint8 { not_asked, console, not_console };

  int32 descriptor_;
  ConsoleTest console_test_ = ConsoleTest::not_asked;
  std::unique_ptr<uint8[]> read_buffer_;
  std::unique_ptr<uint8[]> write_buffer_;
  Slice unread_;
  int32 pending_ = 0;
};

}  // namespace IO
