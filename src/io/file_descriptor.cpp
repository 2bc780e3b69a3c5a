#include "io/file_descriptor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "errors/os_errors.h"
#include "io/console_input.h"
#include "platform/error_codes.h"
#include "platform/files.h"

namespace IO {
namespace {

// The handle behind a descriptor, or the error of a failed look-up.
platform::Handle look_up_handle(int32 descriptor) {
  const platform::Result<platform::Handle> lookup = platform::handle_of(descriptor);
  if (!lookup.ok()) raise(runtime_error("_get_osfhandle", lookup.code()));
  if (lookup.value() == platform::kNoHandle) raise(RuntimeError("_get_osfhandle returned -2"));
  return lookup.value();
}

}  // namespace

platform::Result<int32> StreamCalls::read(platform::Handle handle, void* destination,
                                          int32 count) const {
  return platform::read_file(handle, destination, count);
}

platform::Result<int32> StreamCalls::write(platform::Handle handle, const void* data,
                                           int32 count) const {
  return platform::write_file(handle, data, count);
}

platform::Result<uint32> StreamCalls::console_mode(platform::Handle handle) const {
  return platform::get_console_mode(handle);
}

int32 StreamCalls::console_columns(platform::Handle handle) const {
  return platform::console_columns(handle);
}

const StreamCalls& StreamCalls::system() {
  static const StreamCalls calls;
  return calls;
}

FileDescriptor::FileDescriptor(int32 descriptor, const StreamOptions& options)
    : descriptor_(descriptor), options_(options) {
  if (options_.buffer_size < 1) {
    raise(ArgumentError("Invalid buffer size: " + std::to_string(options_.buffer_size)));
  }
}

FileDescriptor::~FileDescriptor() {
  if (closed_ || !options_.owns_descriptor) return;
  try {
    close();
  } catch (...) {
    // Destruction never raises (running out of memory while making the error included); a
    // failed close here has nobody left to tell.
  }
}

String FileDescriptor::description() const {
  char text[64];
  std::snprintf(text, sizeof text, "#<IO::FileDescriptor:0x%llx>",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(this)));
  return text;
}

int64 FileDescriptor::size() const {
  const std::optional<platform::Handle> handle = platform::usable_handle(descriptor_);
  if (!handle) return -1;
  return platform::file_size(*handle);
}

int32 FileDescriptor::columns() const {
  const std::optional<platform::Handle> handle = platform::usable_handle(descriptor_);
  if (!handle) return 0;
  return options_.calls->console_columns(*handle);
}

bool FileDescriptor::console() const {
  const std::optional<platform::Handle> handle = platform::usable_handle(descriptor_);
  return handle && platform::get_console_mode(*handle).ok();
}

platform::FileFacts FileDescriptor::facts() const {
  const std::optional<platform::Handle> handle = platform::usable_handle(descriptor_);
  if (!handle) return {};
  const platform::Result<platform::FileFacts> facts = platform::file_facts(*handle);
  // A handle the system cannot describe is taken for a device of no known identity rather
  // than failing the run: nothing is proven by facts, and the passes' byte counts and
  // content fingerprints still compare every byte read.
  if (!facts.ok()) return {};
  return facts.value();
}

int32 FileDescriptor::read(Slice destination) {
  if (closed_) raise(IO::Error("Closed stream"));
  uint8* target = destination.writable_data();
  const int32 count = destination.size();
  if (count == 0) return 0;
  if (unread_.empty()) {
    const int32 buffer_size = options_.buffer_size;
    if (!read_buffering_ || count >= buffer_size / 2) return os_read(target, count);
    if (!read_buffer_) read_buffer_ = std::make_unique_for_overwrite<uint8[]>(buffer_size);
    const int32 got = os_read(read_buffer_.get(), buffer_size);
    if (got == 0) return 0;
    unread_ = Slice(read_buffer_.get(), got);
  }
  const int32 m = std::min(count, unread_.size());
  std::memcpy(target, unread_.data(), static_cast<size_t>(m));
  unread_ = unread_.view(m, unread_.size() - m);
  return m;
}

int32 FileDescriptor::os_read(uint8* destination, int32 count) {
  const platform::Handle handle = look_up_handle(descriptor_);
  const platform::ConsoleUnitReader console_reader = platform::console_unit_reader();
  if (console_test_ == ConsoleTest::not_asked) {
    // Where a console is read like any other input, there is nothing to ask.
    console_test_ = console_reader != nullptr && options_.calls->console_mode(handle).ok()
                        ? ConsoleTest::console
                        : ConsoleTest::not_console;
  }
  if (console_test_ == ConsoleTest::console) {
    if (!console_input_) console_input_ = std::make_unique<ConsoleInputBuffer>();
    return read_console_utf8(*console_input_, handle, destination, count, console_reader);
  }
  const platform::Result<int32> result = options_.calls->read(handle, destination, count);
  if (result.ok()) return result.value();
  switch (platform::condition_of(result.code())) {
    case platform::OsCondition::pipe_ended:
      // A pipe whose writer has gone is simply at its end (Windows' way of saying so).
      return 0;
    case platform::OsCondition::access_denied:
      raise(IO::Error("File not open for reading"));
    default:
      raise(stream_error("Error reading file", result.code(), description()));
  }
}

void FileDescriptor::write(Slice data) {
  if (closed_) raise(IO::Error("Closed stream"));
  if (data.empty()) return;
  const int32 buffer_size = options_.buffer_size;
  if (options_.write_mode == WriteMode::sync) {
    unbuffered_write(data);
    return;
  }
  Slice rest = data;
  if (options_.write_mode == WriteMode::flush_on_newline) {
    const uint8* begin = data.data();
    for (int32 i = data.size() - 1; i >= 0; --i) {
      if (begin[i] != '\n') continue;
      flush();
      unbuffered_write(data.view(0, i + 1));
      rest = data.view(i + 1, data.size() - i - 1);
      break;
    }
  }
  if (rest.size() >= buffer_size) {
    flush();
    unbuffered_write(rest);
    return;
  }
  if (rest.empty()) return;
  if (rest.size() > buffer_size - pending_) flush();
  if (!write_buffer_) write_buffer_ = std::make_unique_for_overwrite<uint8[]>(buffer_size);
  std::memcpy(write_buffer_.get() + pending_, rest.data(), static_cast<size_t>(rest.size()));
  pending_ += rest.size();
}

void FileDescriptor::write_line(const String& text) {
  write(Slice::of(text));
  if (!text.empty() && text.back() == '\n') return;
  if (closed_) raise(IO::Error("Closed stream"));
  static const uint8 newline = '\n';
  const int32 buffer_size = options_.buffer_size;
  if (options_.write_mode == WriteMode::sync) {
    write(Slice::read_only(&newline, 1));
    return;
  }
  if (pending_ >= buffer_size) flush();
  if (!write_buffer_) write_buffer_ = std::make_unique_for_overwrite<uint8[]>(buffer_size);
  write_buffer_[pending_++] = newline;
  if (options_.write_mode == WriteMode::flush_on_newline) flush();
}

void FileDescriptor::flush() {
  if (pending_ > 0) {
    unbuffered_write(Slice::read_only(write_buffer_.get(), pending_));
  }
  pending_ = 0;
}

void FileDescriptor::unbuffered_write(Slice data) {
  if (transient_line_ != nullptr) transient_line_->erase();
  const platform::Handle handle = look_up_handle(descriptor_);
  int32 done = 0;
  while (done < data.size()) {
    const int32 remaining = data.size() - done;
    const platform::Result<int32> result =
        options_.calls->write(handle, data.data() + done, remaining);
    if (!result.ok()) {
      switch (platform::condition_of(result.code())) {
        case platform::OsCondition::pipe_ended:
          // The reader is gone: what it would have read no longer matters to anyone.
          reader_gone_ = true;
          return;
        case platform::OsCondition::access_denied:
          raise(IO::Error("File not open for writing"));
        default:
          raise(stream_error("Error writing file", result.code(), description()));
      }
    }
    const int32 written = result.value();
    if (written > remaining) raise(IndexError("Index out of bounds"));
    // A write that reports success without taking a byte would spin here for ever.
    if (written == 0)
      raise(IO::Error("Error writing file (" + description() + "): " + "no bytes were written"));
    done += written;
  }
}

void FileDescriptor::close() {
  // A second close does nothing: by then the descriptor number may belong to another file,
  // which must get neither bytes left pending by a failed flush nor a second release.
  if (closed_) return;
  // Pending output goes out first; if that fails, the descriptor is still released and the
  // write error is what the caller hears.
  std::exception_ptr write_error;
  if (pending_ > 0) {
    try {
      flush();
    } catch (const Exception&) {
      write_error = std::current_exception();
    }
  }
  // Set before the release, so a failed close is never retried on a reused number; bytes a
  // failed flush left have nowhere to go once the descriptor is gone.
  closed_ = true;
  pending_ = 0;
  const platform::Result<void> result = platform::close_descriptor(descriptor_);
  // An interrupted close has released the descriptor all the same.
  if (!result.ok() && platform::condition_of(result.code()) != platform::OsCondition::interrupted &&
      !write_error) {
    raise(stream_error("Error closing file", result.code(), description()));
  }
  if (write_error) std::rethrow_exception(write_error);
}

}  // namespace IO
