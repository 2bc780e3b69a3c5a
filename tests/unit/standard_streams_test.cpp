#include "io/standard_streams.h"

#include <gtest/gtest.h>

#include "errors/os_errors.h"
#include "platform/error_codes.h"
#include "test_support.h"

namespace {

// A stream on a pipe's write end, set up as a redirected standard stream is (or, with
// WriteMode::sync, as a console is).
std::unique_ptr<IO::FileDescriptor> buffered_stream(
    const test::Pipe& pipe, IO::WriteMode mode = IO::WriteMode::flush_on_newline) {
  return std::make_unique<IO::FileDescriptor>(
      pipe.write_fd, IO::StreamOptions{.write_mode = mode, .owns_descriptor = false});
}

void write(IO::FileDescriptor& stream, const std::string& text) {
  stream.write(Slice::of(text));
}

}  // namespace

TEST(StandardStream, NonConsoleStreamIsBufferedWithNewlineFlushing) {
  test::Pipe pipe;
  auto stream = open_standard_stream(pipe.write_fd);
  EXPECT_EQ(stream->write_mode(), IO::WriteMode::flush_on_newline);
  EXPECT_FALSE(stream->virtual_terminal()) << "no status line can be drawn on a pipe";
  EXPECT_EQ(stream->buffer_size(), 32768);
}

TEST(StandardStream, ABufferOfNoBytesIsRefused) {
  test::Pipe pipe;
  for (const int32 size : {0, -1}) {
    try {
      IO::FileDescriptor stream(pipe.write_fd, {.owns_descriptor = false, .buffer_size = size});
      FAIL() << "made with a buffer of " << size;
    } catch (const ArgumentError& e) {
      EXPECT_EQ(*e.message(), "Invalid buffer size: " + std::to_string(size));
    }
  }
}

TEST(StandardStream, WriteRulesOfABufferedStream) {
  struct Step {
    std::string write;
    std::string handed_over;  // what reaches the OS during this write
    int32 pending_after;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::string big(32768, 'B');
  const std::string room(32768 - 3, 'R');
  const std::vector<Case> cases = {
      {"no newline: all stays pending", {{"abc", "", 3}, {"def", "", 6}}},
      {"ending in a newline empties the buffer", {{"ab", "", 2}, {"c\n", "abc\n", 0}}},
      {"newline in the middle: up to it with what was pending, rest buffered",
       {{"p", "", 1}, {"x\ny", "px\n", 1}}},
      {"the last newline of a write counts", {{"a\nb\nc", "a\nb\n", 1}}},
      {"a write of the buffer size or more bypasses the buffer",
       {{"abc", "", 3}, {big, "abc" + big, 0}}},
      {"exactly filling the free room buffers without a flush",
       {{"abc", "", 3}, {room, "", 32768}, {"z", "abc" + room, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Pipe pipe;
    auto stream = buffered_stream(pipe);
    for (const Step& step : c.steps) {
      write(*stream, step.write);
      EXPECT_EQ(pipe.drain(), step.handed_over);
      EXPECT_EQ(stream->pending(), step.pending_after);
    }
  }
}

TEST(StandardStream, SyncStreamWritesThroughAndWriteLineAddsItsOwnNewline) {
  test::Pipe pipe;
  auto stream = buffered_stream(pipe, IO::WriteMode::sync);
  write(*stream, "now");
  EXPECT_EQ(pipe.drain(), "now");
  stream->write_line("line");
  stream->write_line("done\n");
  EXPECT_EQ(pipe.drain(), "line\ndone\n");
  EXPECT_EQ(stream->pending(), 0);
}

TEST(StandardStream, WriteLineOnABufferedStreamLeavesNothingPending) {
  test::Pipe pipe;
  auto stream = buffered_stream(pipe);
  write(*stream, "head ");
  stream->write_line("tail");
  EXPECT_EQ(pipe.drain(), "head tail\n");
  EXPECT_EQ(stream->pending(), 0);
}

TEST(StandardStream, ClosedStreamRefusesWrites) {
  test::Pipe pipe;
  auto stream = buffered_stream(pipe);
  stream->close();
  pipe.write_fd = -1;  // released by the close
  for (const std::string text : {"", "x"}) {
    try {
      write(*stream, text);
      if (!text.empty()) FAIL();
    } catch (const IO::Error& e) {
      EXPECT_EQ(*e.message(), "Closed stream");
    }
  }
  EXPECT_THROW(stream->write_line(""), IO::Error);
}

TEST(StandardStream, GoneReaderOfAPipe) {
  test::Pipe pipe;
  auto stream = buffered_stream(pipe);
  write(*stream, "lost");
  pipe.close_read_end();
  if (test::kWindows) {
    // Windows says "the pipe is being closed" (232) here, which is an error of the stream;
    // the process frame is what forgives it at shutdown.
    try {
      stream->flush();
      FAIL();
    } catch (const IO::Error& e) {
      ASSERT_TRUE(e.os_code);
      EXPECT_EQ(*e.os_code, platform::windows_error(platform::winerror::kNoData));
    }
  } else {
    // A broken pipe (109) drops the bytes silently.
    EXPECT_NO_THROW(stream->flush());
    EXPECT_EQ(stream->pending(), 0);
  }
}

TEST(StandardStream, WriteToAReadOnlyDescriptorIsNotOpenForWriting) {
  test::Pipe pipe;
  IO::FileDescriptor stream(
      pipe.read_fd, {.write_mode = IO::WriteMode::flush_on_newline, .owns_descriptor = false});
  try {
    write(stream, "x\n");
    FAIL();
  } catch (const IO::Error& e) {
    EXPECT_EQ(*e.message(), "File not open for writing");
  }
}

TEST(StandardStream, DescriptorWithoutHandleFailsOnlyWhenBytesAreHandedOver) {
  test::Pipe pipe;
  const int fd = pipe.write_fd;
  auto stream = buffered_stream(pipe);
  pipe.close_write_end();
  write(*stream, "kept");  // buffered: no OS call yet
  try {
    stream->flush();
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(*e.message(), "_get_osfhandle: Bad file descriptor");
  }
  EXPECT_EQ(stream->pending(), 4);  // a failed flush keeps the bytes
  (void)fd;
}

TEST(StreamClose, AFlushThatFailsIsWhatTheCallerHearsAndTheDescriptorGoesAnyway) {
  test::Pipe pipe;
  const int32 number = pipe.write_fd;
  // Writes find the disk full until told otherwise.
  struct FullDisk : IO::StreamCalls {
    platform::Result<int32> write(platform::Handle handle, const void* data,
                                  int32 count) const override {
      if (!full) return IO::StreamCalls::write(handle, data, count);
      return platform::windows_error(platform::WinError{112});
    }
    bool full = false;
  } calls;
  auto stream = std::make_unique<IO::FileDescriptor>(
      number, IO::StreamOptions{.write_mode = IO::WriteMode::flush_on_newline, .calls = &calls});
  write(*stream, "no newline yet");
  ASSERT_EQ(stream->pending(), 14);
  calls.full = true;
  try {
    stream->close();
    FAIL() << "nothing raised";
  } catch (const IO::Error& e) {
    EXPECT_STREQ(e.kind_name(), "IO::Error");
    EXPECT_EQ(*e.message(), "Error writing file (" + stream->description() + "): " +
                                os_code_message(platform::windows_error(platform::WinError{112})));
  }
  EXPECT_TRUE(stream->closed());
  pipe.write_fd = -1;  // released by the close above
  EXPECT_EQ(pipe.drain(), "");
  // The number is free again: the next descriptor made takes it.
  test::Pipe next;
  ASSERT_TRUE(next.read_fd == number || next.write_fd == number);
  // A second close does nothing: the bytes the failed flush left do not reach the file that
  // now has the number, and that file stays open.
  calls.full = false;
  EXPECT_NO_THROW(stream->close());
  EXPECT_TRUE(platform::usable_handle(number).has_value()) << "the reused number was released";
  EXPECT_EQ(next.drain(), "");
}
