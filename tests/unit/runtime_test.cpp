/*
 * Tests the low-level runtime support, one small piece per test: overflow-checked addition,
 * bounds-checked slice views, raise keeping the first call stack, and caught_failure telling
 * caught exceptions apart. It also covers the printf-like write_direct and report_direct that
 * write straight to standard error, the failure report written to a stream, at-exit handlers with
 * their order and status, and run_contained turning a crash inside a call into a false result.
 * Standard error is captured with test::CapturedStderr, so output can be compared byte for byte.
 * Exit handlers and the crash handler are process-wide, so those tests leave state for whatever
 * runs after them in the same binary.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "app/exit_handlers.h"
#include "debug/direct_report.h"
#include "debug/failure_report.h"
#include "debug/frame_lines.h"
#include "errors/checked.h"
#include "errors/slice.h"
#include "io/standard_streams.h"
#include "platform/contain.h"
#include "platform/crash.h"
#include "test_support.h"

// One below the limit still adds exactly; going past either end of int32 raises OverflowError
// instead of wrapping.
TEST(CheckedArithmetic, RaisesInsteadOfWrapping) {
  EXPECT_EQ(checked_add(INT32_MAX - 1, 1), INT32_MAX);
  try {
    checked_add(INT32_MAX, 1);
    FAIL();
  } catch (const OverflowError& e) {
    EXPECT_EQ(*e.message(), "Arithmetic overflow");
  }
  EXPECT_THROW(checked_add(INT32_MIN, -1), OverflowError);
}

// A view is valid only when start and count are both non-negative and start plus count does not
// pass the size. So view(8, 0) is an empty view at the very end, while view(9, 0) starts past it.
TEST(SliceView, StaysInsideItsBytes) {
  uint8 bytes[8] = {};
  const Slice slice(bytes, 8);
  EXPECT_EQ(slice.view(8, 0).size(), 0);
  EXPECT_EQ(slice.view(2, 6).data(), bytes + 2);
  for (const auto& [start, count] :
       std::vector<std::pair<int32, int32>>{{0, 9}, {9, 0}, {-1, 1}, {4, -1}}) {
    try {
      slice.view(start, count);
      FAIL() << start << "," << count;
    } catch (const IndexError& e) {
      EXPECT_EQ(*e.message(), "Index out of bounds");
    }
  }
}

// Re-raising a caught error must reuse the call stack captured by the first raise, so the report
// shows where it began and not where it was passed on.
TEST(RaiseStep, KeepsTheCallStackOfTheFirstRaise) {
  bool reached_the_root = false;
  try {
    try {
      raise(IndexError("first"));
      FAIL() << "raise returned";
    } catch (IndexError& e) {
      ASSERT_NE(e.call_stack, nullptr);
      const CallStack* first = e.call_stack.get();
      try {
        // The same error is moved into raise, and the stack pointer is compared by identity, not
        // by contents.
        raise(std::move(e));
        FAIL() << "raise returned";
      } catch (const IndexError& again) {
        EXPECT_EQ(again.call_stack.get(), first);
        throw;
      }
    }
  } catch (const Exception& e) {
    EXPECT_STREQ(e.kind_name(), "IndexError");
    reached_the_root = true;
  }
  EXPECT_TRUE(reached_the_root);
}

// caught_failure is called inside catch(...) and reads the active exception. It gives our own
// Exception, or the what() text of a standard-library exception, or neither for anything else,
// such as an int.
TEST(CaughtFailure, TellsOurErrorsTheLibrarysFailuresAndOthersApart) {
  struct Case {
    void (*thrower)();
    const char* kind;          // of our own error, or none
    const char* foreign_text;  // or none
  };
  const std::vector<Case> cases = {
      {[] { throw IndexError("ours"); }, "IndexError", nullptr},
      {[] { throw std::length_error("the library's"); }, nullptr, "the library's"},
      {[] { throw 42; }, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    try {
      c.thrower();
      FAIL() << "nothing thrown";
    } catch (...) {
      const CaughtFailure failure = caught_failure();
      if (c.kind != nullptr) {
        ASSERT_NE(failure.error, nullptr);
        EXPECT_STREQ(failure.error->kind_name(), c.kind);
        EXPECT_EQ(*failure.error->message(), "ours");
      } else {
        EXPECT_EQ(failure.error, nullptr);
      }
      EXPECT_STREQ(failure.foreign_text, c.foreign_text);
    }
  }
}

TEST(WriteDirect, Conversions) {
  struct Case {
    const char* format;
    std::vector<DirectArg> args;
    std::string expected;
  };
  const String with_zero("with\0zero", 9);  // DirectArg only points at its text
  // %s, %d, %ld, %lld and %p are converted. %p is lowercase hex with no padding, and 0 prints as
  // 0x0. Unknown conversions and a trailing % are written as they stand. %s writes the whole
  // length, zero byte included.
  const std::vector<Case> cases = {
      {"plain text\n", {}, "plain text\n"},
      {"%s: %s (%s)\n",
       {"Unhandled exception", "msg", "IndexError"},
       "Unhandled exception: msg (IndexError)\n"},
      {"[%d|%d|%ld|%lld]",
       {int64(0), int64(-42), int64(7), int64(INT64_MIN)},
       "[0|-42|7|-9223372036854775808]"},
      {"at %p or %p",
       {DirectArg::address(0), DirectArg::address(0x7ffdeadbeef0ULL)},
       "at 0x0 or 0x7ffdeadbeef0"},
      {"100%x and %q%", {}, "100%x and %q%"},
      {"%s", {with_zero}, with_zero},
  };
  for (const Case& c : cases) {
    test::CapturedStderr captured;
    // The argument lists are built by count. The default branch is the one-argument case.
    switch (c.args.size()) {
      case 0:
        write_direct(c.format);
        break;
      case 2:
        write_direct(c.format, {c.args[0], c.args[1]});
        break;
      case 3:
        write_direct(c.format, {c.args[0], c.args[1], c.args[2]});
        break;
      case 4:
        write_direct(c.format, {c.args[0], c.args[1], c.args[2], c.args[3]});
        break;
      default:
        write_direct(c.format, {c.args[0]});
        break;
    }
    EXPECT_EQ(captured.text(), c.expected) << c.format;
  }
}

TEST(ReportDirect, MessageKindAndBacktraceLines) {
  {
    test::CapturedStderr captured;
    // An error with no message prints "(no message)", and one with no call stack adds an indented
    // "(no backtrace)" line.
    report_direct("Unhandled exception", RuntimeError());
    EXPECT_EQ(captured.text(),
              "Unhandled exception: (no message) (RuntimeError)\n  (no backtrace)\n");
  }
  {
    // A call stack whose frames all drop out prints neither frame lines nor "(no backtrace)".
    IO::Error error("Closed stream");
    error.call_stack = std::make_shared<CallStack>();
    test::CapturedStderr captured;
    report_direct("Unable to load debug information", error);
    EXPECT_EQ(captured.text(), "Unable to load debug information: Closed stream (IO::Error)\n");
  }
}

TEST(ReportDirect, FrameLinesFollowTheFirstLine) {
  RuntimeError error;
  error.call_stack = std::make_shared<CallStack>();
  error.call_stack->lines = std::vector<String>{"src/a.cpp:3 in 'f'", "???"};
  test::CapturedStderr captured;
  report_direct("Unhandled exception", error);
  EXPECT_EQ(captured.text(),
            "Unhandled exception: (no message) (RuntimeError)\n  from src/a.cpp:3 in 'f'\n"
            "  from ???\n");
}

namespace {

// The stream flushes on newline and the report ends in one, so nothing should be left pending once
// it is written.
std::string report_of(const Exception& error) {
  test::Pipe pipe;
  IO::FileDescriptor stream(
      pipe.write_fd, {.write_mode = IO::WriteMode::flush_on_newline, .owns_descriptor = false});
  write_error_report(error, stream);
  EXPECT_EQ(stream.pending(), 0);
  return pipe.drain();
}

}  // namespace

TEST(FailureReport, BodyLines) {
  EXPECT_EQ(report_of(IndexError("Index out of bounds")), "Index out of bounds (IndexError)\n");
  // An empty message still leaves the space before the kind. Unlike report_direct, no "(no
  // backtrace)" line appears.
  EXPECT_EQ(report_of(Exception()), " (Exception)\n");
  CallStack stack;
  stack.lines = std::vector<String>{"src/a.cpp:10 in 'f'", "???"};
  ArgumentError with_frames("bad");
  with_frames.call_stack = std::make_shared<CallStack>(stack);
  EXPECT_EQ(report_of(with_frames),
            "bad (ArgumentError)\n  from src/a.cpp:10 in 'f'\n  from ???\n");
}

// Handlers run last-registered first. One registered while they run goes next. A handler that
// raises prints its message (empty here) and turns the status to 1 for the rest and for the
// result. Each handler runs only once, so a second run finds none and returns the status
// unchanged.
TEST(AtExit, HandlersRunLastFirstOnceAndFailuresTurnStatusToOne) {
  std::vector<std::string> ran;
  at_exit(
      [&](int32 status, const Exception*) { ran.push_back("first:" + std::to_string(status)); });
  at_exit([&](int32, const Exception*) {
    ran.push_back("raises");
    raise(RuntimeError());
  });
  at_exit([&](int32, const Exception* error) {
    ran.push_back(std::string("third:") + (error ? *error->message() : "none"));
    // Registered while the handlers run: taken next, before the older ones.
    at_exit([&](int32, const Exception*) { ran.push_back("late"); });
  });
  const IndexError escaped("gone");
  test::CapturedStderr captured;
  EXPECT_EQ(run_exit_handlers(0, &escaped), 1);
  EXPECT_EQ(ran, (std::vector<std::string>{"third:gone", "late", "raises", "first:1"}));
  EXPECT_EQ(captured.text(), "Error running at_exit handler: \n");
  EXPECT_EQ(run_exit_handlers(0, nullptr), 0);  // nothing left to run
}

TEST(AtExit, FailingHandlerMessageIsShownAndStatusOneStays) {
  at_exit([](int32, const Exception*) { raise(IO::Error("restore failed")); });
  test::CapturedStderr captured;
  // A failing handler with status already 1 keeps it at 1, and its message is shown.
  EXPECT_EQ(run_exit_handlers(1, nullptr), 1);
  EXPECT_EQ(captured.text(), "Error running at_exit handler: restore failed\n");
}

// std::bad_alloc counts as a failing handler too, printed by its type name, and the older handlers
// still run.
TEST(AtExit, AHandlerOutOfMemoryIsAFailureToo) {
  bool older_ran = false;
  at_exit([&](int32, const Exception*) { older_ran = true; });
  at_exit([](int32, const Exception*) { throw std::bad_alloc(); });
  test::CapturedStderr captured;
  EXPECT_EQ(run_exit_handlers(0, nullptr), 1);
  EXPECT_TRUE(older_ran);
  EXPECT_EQ(captured.text(), "Error running at_exit handler: std::bad_alloc\n");
}

namespace {

// The volatile pointer keeps the compiler from seeing the null at build time and removing or
// reordering the read.
volatile int* volatile null_pointer = nullptr;

// If this crash callback is ever reached, the process ends at once with status 99, so a fault that
// no contained run took over fails the whole test binary.
void never_reports(platform::CrashKind, uint64, const void*) {
  std::_Exit(99);
}

// Set only by a call that runs to its end, and cleared before each case.
volatile bool reached_end = false;

// The sanitizer build would report the null read itself, before any handler sees it.
[[gnu::no_sanitize("null")]] void read_null(void*) {
  // A volatile read: it happens even though its value is not used.
  *null_pointer;
  reached_end = true;
}

}  // namespace

// Each case checks both the result of run_contained and whether its call got past the failing
// step.
TEST(RunContained, AFailureInsideEndsTheRunAndNotTheProcess) {
  // Faults reach contained runs through the crash handler.
  platform::install_crash_handler(never_reports);
  struct Case {
    const char* name;
    platform::ContainedCall call;
    bool completes;
  };
  const Case cases[] = {
      {"returns", [](void*) { reached_end = true; }, true},
      {"reads through null", read_null, false},
      {"aborts",
       [](void*) {
         std::abort();
         reached_end = true;
       },
       false},
      {"fails inside an inner run, which alone ends",
       [](void*) {
         // The inner run alone returns false. The outer call goes on, records that, and completes
         // normally.
         const bool inner = platform::run_contained([](void*) { std::abort(); }, nullptr);
         reached_end = !inner;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reached_end = false;
    EXPECT_EQ(platform::run_contained(c.call, nullptr), c.completes);
    EXPECT_EQ(reached_end, c.completes);
  }
}
