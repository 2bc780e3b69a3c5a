#pragma once

#include <memory>

#include "errors/errors.h"
#include "errors/slice.h"
#include "platform/console.h"
#include "platform/files.h"

struct ConsoleInputBuffer;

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

// The OS calls behind a stream. The streams of the program use the system's own; tests hand a
// stream other ones to meet what a real file seldom shows (a locked byte range, a broken
// pipe, partial writes, a console of any width).
class StreamCalls {
 public:
  virtual platform::Result<int32> read(platform::Handle handle, void* destination,
                                       int32 count) const;
  virtual platform::Result<int32> write(platform::Handle handle, const void* data,
                                        int32 count) const;
  virtual platform::Result<uint32> console_mode(platform::Handle handle) const;
  virtual int32 console_columns(platform::Handle handle) const;

  // The system's calls.
  static const StreamCalls& system();

 protected:
  ~StreamCalls() = default;
};

// The size of a stream's read and write buffers unless it is made with another.
constexpr int32 kDefaultBufferSize = 32768;

// How a stream hands written bytes to the OS.
enum class WriteMode : uint8 {
  buffered,          // when the buffer is full, and at flush and close
  flush_on_newline,  // as buffered, and up to each newline written at once
  sync,              // every write at once, nothing kept back
};

// What a stream is made with; fixed for its life.
struct StreamOptions {
  WriteMode write_mode = WriteMode::buffered;
  // Whether the stream's destruction closes the descriptor. The standard streams are used
  // to the process's end and never closed by it.
  bool owns_descriptor = true;
  // A console that interprets escape sequences (virtual-terminal processing on); only the
  // standard streams find this out.
  bool virtual_terminal = false;
  int32 buffer_size = kDefaultBufferSize;
  const StreamCalls* calls = &StreamCalls::system();
};

// A byte stream over a C runtime descriptor. The OS handle is looked up from the descriptor
// at every OS call and never stored. Reading (with an optional read buffer) and closing
// serve files; writing with its sync / flush-on-newline rules serves the standard streams.
class FileDescriptor {
 public:
  // Raises ArgumentError for a buffer size below 1.
  explicit FileDescriptor(int32 descriptor, const StreamOptions& options = {});
  virtual ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  // Places up to destination.size() bytes at its start; 0 means end of input.
  int32 read(Slice destination);

  void write(Slice data);
  void write_line(const String& text);
  void flush();
  // Gives up the bytes a failed write left pending, which a later flush would try, and fail,
  // again: for a writer that has already told why they cannot be written.
  void drop_pending() { pending_ = 0; }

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
  bool closed() const { return closed_; }
  // Whether a write met a pipe whose reader had gone (and was dropped, as it always is).
  bool reader_gone() const { return reader_gone_; }
  WriteMode write_mode() const { return options_.write_mode; }
  bool virtual_terminal() const { return options_.virtual_terminal; }
  int32 buffer_size() const { return options_.buffer_size; }

  // Reads of at least half the buffer size go to the OS directly anyway; without the read
  // buffer every read does. Bytes already buffered are still delivered first.
  void set_read_buffering(bool on) { read_buffering_ = on; }

  // The line to erase before this stream hands any byte to the OS (not owned), or none.
  void set_transient_line(TransientLine* line) { transient_line_ = line; }
  TransientLine* transient_line() const { return transient_line_; }

 private:
  int32 os_read(uint8* destination, int32 count);
  void unbuffered_write(Slice data);

  // Whether the handle behind the descriptor is a console, asked on the first OS read. An
  // open handle does not change kind, and the question costs a system call (under Wine a
  // server round trip) that would otherwise be paid on every read.
  enum class ConsoleTest : uint8 { not_asked, console, not_console };

  int32 descriptor_;
  StreamOptions options_;
  bool closed_ = false;
  bool reader_gone_ = false;
  bool read_buffering_ = true;
  TransientLine* transient_line_ = nullptr;
  ConsoleTest console_test_ = ConsoleTest::not_asked;
  // Typed input converted but not yet handed out; made on the first console read.
  std::unique_ptr<ConsoleInputBuffer> console_input_;
  std::unique_ptr<uint8[]> read_buffer_;
  std::unique_ptr<uint8[]> write_buffer_;
  Slice unread_;
  int32 pending_ = 0;
};

}  // namespace IO
