#include "platform/error_codes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>
#include <vector>

TEST(ErrnoFromWinerror, CompleteTable) {
  const std::vector<std::pair<std::vector<uint32>, int32>> groups = {
      {{2, 3, 15, 18, 53, 67, 161, 206}, ENOENT},
      {{10}, E2BIG},
      {{11, 188, 190, 195, 202}, ENOEXEC},
      {{6, 114, 130}, EBADF},
      {{128, 129}, ECHILD},
      {{89, 164, 215}, EAGAIN},
      {{7, 8, 9, 1816}, ENOMEM},
      {{5, 16, 19, 25, 32, 33, 34, 36, 65, 82, 83, 108, 132, 158, 167}, EACCES},
      {{80, 183}, EEXIST},
      {{17}, EXDEV},
      {{267}, ENOTDIR},
      {{4}, EMFILE},
      {{112}, ENOSPC},
      {{109, 232}, EPIPE},
      {{145}, ENOTEMPTY},
      // Not listed: EINVAL. Code 35 sits between two EACCES; 187 and 203 just outside the
      // ENOEXEC range.
      {{0, 1, 35, 87, 123, 187, 203, 1314, 99999}, EINVAL},
  };
  for (const auto& [codes, expected] : groups) {
    for (const uint32 code : codes)
      EXPECT_EQ(platform::errno_from_winerror(code), expected) << code;
  }
}
