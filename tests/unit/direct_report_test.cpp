/*
 * Checks write_direct's format conversions and report_direct's layout by capturing stderr around
 * each call and comparing the exact bytes written. report_direct writes one line of label, message
 * and kind in parentheses, then a line per call stack frame. When the error has no call stack it
 * writes "  (no backtrace)" instead.
 */
#include "debug/direct_report.h"

#include <gtest/gtest.h>

#include "errors/call_stack.h"
#include "errors/errors.h"
#include "test_support.h"

TEST(WriteDirect, Conversions) {
  struct Case {
    const char* format;
    std::vector<DirectArg> args;
    std::string expected;
  };
  // Nine bytes with a zero in the middle: the last case expects all nine back, so %s must write by
  // length and not stop at the zero.
  const String with_zero("with\0zero", 9);  // DirectArg only points at its text
  // %d, %ld and %lld all take an int64 and print it in decimal, INT64_MIN included; %p prints 0x
  // and lower-case hex, with zero as 0x0; an unknown conversion such as %x or %q, and a trailing
  // lone %, are copied as they stand.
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
    // write_direct takes its arguments as a braced list, so each count needs its own call; the
    // single-argument case is the one that reaches default.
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

// An error built without a message shows "(no message)", and a null call stack gives the one line
// "  (no backtrace)".
TEST(ReportDirect, MessageKindAndBacktraceLines) {
  {
    test::CapturedStderr captured;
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
