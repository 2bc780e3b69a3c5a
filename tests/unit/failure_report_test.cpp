/*
 * Checks write_error_report's text by writing through an IO::FileDescriptor over a test pipe and
 * reading the pipe back.
 */
#include "debug/failure_report.h"

#include <gtest/gtest.h>

#include "errors/call_stack.h"
#include "io/standard_streams.h"
#include "test_support.h"

namespace {

std::string report_of(const Exception& error) {
  test::Pipe pipe;
  IO::FileDescriptor stream(
      pipe.write_fd, {.write_mode = IO::WriteMode::flush_on_newline, .owns_descriptor = false});
  write_error_report(error, stream);
  // Nothing may stay buffered: the pipe is drained next, so only flushed lines reach the
  // comparison.
  EXPECT_EQ(stream.pending(), 0);
  return pipe.drain();
}

}  // namespace

TEST(FailureReport, BodyLines) {
  EXPECT_EQ(report_of(IndexError("Index out of bounds")), "Index out of bounds (IndexError)\n");
  // An error without a message still gets its line: empty text, then the kind.
  EXPECT_EQ(report_of(Exception()), " (Exception)\n");
  CallStack stack;
  stack.lines = std::vector<String>{"src/a.cpp:10 in 'f'", "???"};
  ArgumentError with_frames("bad");
  with_frames.call_stack = std::make_shared<CallStack>(stack);
  EXPECT_EQ(report_of(with_frames),
            "bad (ArgumentError)\n  from src/a.cpp:10 in 'f'\n  from ???\n");
}
