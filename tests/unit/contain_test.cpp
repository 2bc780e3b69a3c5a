#include "platform/contain.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/crash.h"

namespace {

volatile int* volatile null_pointer = nullptr;

void never_reports(platform::CrashKind, uint64, const void*) {
  std::_Exit(99);
}

volatile bool reached_end = false;

// The sanitizer build would report the null read itself, before any handler sees it.
[[gnu::no_sanitize("null")]] void read_null(void*) {
  // A volatile read: it happens even though its value is not used.
  *null_pointer;
  reached_end = true;
}

}  // namespace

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
