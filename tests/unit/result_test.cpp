#include "platform/result.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/error_codes.h"

using platform::errno_error;
using platform::OsCode;
using platform::Result;
using platform::windows_error;
using platform::WinError;

TEST(Result, AValueOrACodeWithItsNumbering) {
  const Result<int32> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), 7);

  const Result<int32> from_windows = windows_error(platform::winerror::kAccessDenied);
  ASSERT_FALSE(from_windows.ok());
  EXPECT_TRUE(from_windows.code().is_windows());
  EXPECT_EQ(from_windows.code().windows_code(), platform::winerror::kAccessDenied);

  const Result<void> from_errno = errno_error(EBADF);
  ASSERT_FALSE(from_errno.ok());
  EXPECT_FALSE(from_errno.code().is_windows());
  EXPECT_EQ(from_errno.code().errno_value(), EBADF);
  EXPECT_TRUE(Result<void>().ok());

  // The same number in the two numberings is two different codes.
  EXPECT_NE(windows_error(WinError{5}), errno_error(5));
}

// A misuse stops the program at once, with its line, in every build: a default value read
// on, or a code read in the wrong numbering, would be a wrong answer given as a right one.
TEST(ResultDeathTest, MisuseFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Result<int32> failed = windows_error(platform::winerror::kInvalidHandle);
  EXPECT_DEATH(static_cast<void>(failed.value()), "Program fault: value\\(\\) of a failed Result");
  const Result<int32> good = 1;
  EXPECT_DEATH(static_cast<void>(good.code()), "Program fault: code\\(\\) of a successful Result");
  const OsCode from_errno = errno_error(ENOENT);
  EXPECT_DEATH(static_cast<void>(from_errno.windows_code()),
               "Program fault: an errno value read as a Windows code");
  const OsCode from_windows = windows_error(platform::winerror::kFileNotFound);
  EXPECT_DEATH(static_cast<void>(from_windows.errno_value()),
               "Program fault: a Windows code read as an errno value");
}
