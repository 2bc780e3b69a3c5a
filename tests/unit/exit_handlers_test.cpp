/*
 * Checks at_exit and run_exit_handlers. Handlers run newest first, each once, and receive the
 * status and the escaped exception. A handler that throws has its message written to stderr and
 * turns the status to 1, both for later handlers and for the returned value. The list is emptied,
 * so a second run finds nothing.
 */
#include "frame/exit_handlers.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "base/at_exit.h"
#include "errors/errors.h"
#include "test_support.h"

TEST(AtExit, HandlersRunLastFirstOnceAndFailuresTurnStatusToOne) {
  std::vector<std::string> ran;
  at_exit([&](int32 status, const std::exception*) {
    ran.push_back("first:" + std::to_string(status));
  });
  at_exit([&](int32, const std::exception*) {
    ran.push_back("raises");
    raise(RuntimeError());
  });
  at_exit([&](int32, const std::exception* error) {
    ran.push_back(std::string("third:") + (error ? error->what() : "none"));
    // Registered while the handlers run: taken next, before the older ones.
    at_exit([&](int32, const std::exception*) { ran.push_back("late"); });
  });
  const IndexError escaped("gone");
  test::CapturedStderr captured;
  EXPECT_EQ(run_exit_handlers(0, &escaped), 1);
  // Traced: third runs first and registers late, which runs next; raises then fails, so first sees
  // status 1, not 0.
  EXPECT_EQ(ran, (std::vector<std::string>{"third:gone", "late", "raises", "first:1"}));
  // RuntimeError() carries no message, so the line ends right after the colon.
  EXPECT_EQ(captured.text(), "Error running at_exit handler: \n");
  EXPECT_EQ(run_exit_handlers(0, nullptr), 0);  // nothing left to run
}

TEST(AtExit, FailingHandlerMessageIsShownAndStatusOneStays) {
  at_exit([](int32, const std::exception*) { raise(IO::Error("restore failed")); });
  test::CapturedStderr captured;
  // A status already 1 stays 1 after the failure.
  EXPECT_EQ(run_exit_handlers(1, nullptr), 1);
  EXPECT_EQ(captured.text(), "Error running at_exit handler: restore failed\n");
}

TEST(AtExit, AHandlerOutOfMemoryIsAFailureToo) {
  bool older_ran = false;
  at_exit([&](int32, const std::exception*) { older_ran = true; });
  at_exit([](int32, const std::exception*) { throw std::bad_alloc(); });
  test::CapturedStderr captured;
  // A foreign exception also counts as a failure, its what() text shown, and the older handler
  // still runs after it.
  EXPECT_EQ(run_exit_handlers(0, nullptr), 1);
  EXPECT_TRUE(older_ran);
  EXPECT_EQ(captured.text(), "Error running at_exit handler: std::bad_alloc\n");
}
