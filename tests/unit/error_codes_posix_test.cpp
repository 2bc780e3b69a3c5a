/*
 * Checks the POSIX tables that turn errno values into Windows-numbered codes, and the narrowing of
 * errno values to those Windows also has. winerror_from_errno serves general calls and
 * winerror_from_read_errno serves reads. windows_errno folds values Windows lacks to EIO.
 * windows_text and system_message supply text for each code made. Codes are compared as plain
 * numbers through number_of.
 */
#include <errno.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/error_codes.h"
#include "platform/posix/posix_internal.h"
#include "platform/text.h"

TEST(WinerrorFromErrno, CompleteTable) {
  // Each group lists the errno values that must give one code; the last group shows that unlisted
  // values, zero included, all share a single default.
  const std::vector<std::pair<std::vector<int>, uint32>> groups = {
      {{ENOENT}, 2},
      {{ENOTDIR}, 3},
      {{EMFILE, ENFILE}, 4},
      {{EACCES, EPERM, EISDIR, EBADF, ENXIO}, 5},
      {{ENOMEM}, 8},
      {{EINVAL}, 87},
      {{EPIPE}, 109},
      {{ENOSPC, EDQUOT, EFBIG}, 112},
      {{ENAMETOOLONG}, 206},
      {{ELOOP}, 1921},
      // Not listed: a device's failure.
      {{0, EIO, EROFS, EBUSY, ETIMEDOUT}, 1117},
  };
  for (const auto& [values, expected] : groups) {
    for (const int value : values)
      EXPECT_EQ(number_of(platform::posix::winerror_from_errno(value)), expected) << value;
  }
}

TEST(WinerrorFromErrno, AReadKeepsItsEndsAndPermissionsApart) {
  // The read table differs from the general one for some values: EPIPE gets the default instead of
  // 109, EACCES and EPERM both give 1314 instead of 5, while ENOSPC and EBADF keep their general
  // codes.
  const std::vector<std::pair<int, uint32>> cases = {{EPIPE, 1117}, {EACCES, 1314}, {EPERM, 1314},
                                                     {ENOSPC, 112}, {EIO, 1117},    {EBADF, 5}};
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(number_of(platform::posix::winerror_from_read_errno(value)), expected) << value;
}

// Every Windows code this half makes has its Windows text, so that no message ends bare:
// those of the two tables, for every errno value, and those the POSIX files make directly.
TEST(WindowsText, EveryCodeMadeHereHasItsText) {
  std::vector<platform::WinError> made = {
      platform::winerror::kInvalidFunction, platform::winerror::kFileNotFound,
      platform::winerror::kPathNotFound,    platform::winerror::kAccessDenied,
      platform::winerror::kInvalidHandle,   platform::winerror::kNotEnoughMemory};
  // Each value from 0 to 255 goes through both tables, so the defaults and each code for a value
  // in that range are checked.
  for (int value = 0; value < 256; ++value) {
    made.push_back(platform::posix::winerror_from_errno(value));
    made.push_back(platform::posix::winerror_from_read_errno(value));
  }
  for (const platform::WinError code : made) {
    // windows_text gives null for a code it lacks; system_message must also produce non-empty text
    // for the same code.
    EXPECT_NE(platform::posix::windows_text(code), nullptr) << number_of(code);
    EXPECT_FALSE(platform::system_message(code).empty()) << number_of(code);
  }
  // None for a code no path here makes.
  EXPECT_EQ(platform::posix::windows_text(platform::winerror::kNoData), nullptr);
}

TEST(WindowsErrno, ValuesWindowsLacksBecomeEioAndHaveNoText) {
  const std::vector<int> kept = {EPERM,   ENOENT, EINTR,  EIO,          EBADF,     EAGAIN,
                                 EACCES,  EEXIST, EINVAL, ENOSPC,       EPIPE,     ERANGE,
                                 EDEADLK, ENOLCK, ENOSYS, ENAMETOOLONG, ENOTEMPTY, EILSEQ};
  // Values both sides have pass through windows_errno unchanged and have text of their own.
  for (const int value : kept) {
    EXPECT_EQ(platform::posix::windows_errno(value), value) << value;
    EXPECT_NE(platform::errno_text(value), "Unknown error") << value;
  }
  const std::vector<int> lacked = {ENOTBLK, ETXTBSY, EDQUOT, ELOOP, ETIMEDOUT, EOVERFLOW, 0};
  // Zero is among these: it folds to EIO, while errno_text of the value itself gives "Unknown
  // error".
  for (const int value : lacked) {
    EXPECT_EQ(platform::posix::windows_errno(value), EIO) << value;
    EXPECT_EQ(platform::errno_text(value), "Unknown error") << value;
  }
  // A value both have keeps the C runtime's own words.
  EXPECT_EQ(platform::errno_text(ENAMETOOLONG), "File name too long");
}
