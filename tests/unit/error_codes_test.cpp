/*
 * Checks errno_from_winerror's table and condition_of's classification of OS codes. condition_of
 * receives an OsCode that carries its numbering, made by windows_error or errno_error. The same
 * number can therefore land on different conditions depending on which of the two built it.
 */
#include "platform/error_codes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>
#include <vector>

TEST(ErrnoFromWinerror, CompleteTable) {
  // The ENOEXEC group lists samples only: 188, 190, 195 and 202 must all map there. Every code is
  // wrapped in WinError and checked alone, with the code streamed so a failure names it.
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
      EXPECT_EQ(platform::errno_from_winerror(platform::WinError{code}), expected) << code;
  }
}

// What a code means is decided by its numbering: the same number can mean another thing, or
// nothing, in the other.
TEST(ConditionOf, BothNumberings) {
  using platform::OsCondition;
  struct Case {
    platform::OsCode code;
    OsCondition condition;
  };
  // Reads a raw number as a Windows code, so windows(EINTR) checks an errno number under the
  // Windows numbering.
  const auto windows = [](uint32 code) {
    return platform::windows_error(platform::WinError{code});
  };
  // Windows 232 and 233 both give pipe_closing while 109 gives pipe_ended. errno numbers 3 and 5
  // fall to other, although as Windows codes they are not_found and access_denied. interrupted
  // comes only from errno_error.
  const std::vector<Case> cases = {
      {windows(2), OsCondition::not_found},
      {windows(3), OsCondition::not_found},
      {windows(5), OsCondition::access_denied},
      {windows(1314), OsCondition::privilege_not_held},
      {windows(183), OsCondition::already_exists},
      {windows(193), OsCondition::bad_executable},
      {windows(109), OsCondition::pipe_ended},
      {windows(232), OsCondition::pipe_closing},
      {windows(233), OsCondition::pipe_closing},
      {windows(4), OsCondition::other},
      {windows(EINTR), OsCondition::other},
      {windows(EPIPE), OsCondition::other},
      {windows(EEXIST), OsCondition::other},
      {platform::errno_error(ENOENT), OsCondition::not_found},
      {platform::errno_error(EACCES), OsCondition::access_denied},
      {platform::errno_error(EEXIST), OsCondition::already_exists},
      {platform::errno_error(ENOEXEC), OsCondition::bad_executable},
      {platform::errno_error(EPIPE), OsCondition::pipe_ended},
      {platform::errno_error(EINTR), OsCondition::interrupted},
      {platform::errno_error(3), OsCondition::other},
      {platform::errno_error(5), OsCondition::other},
  };
  // No case label is streamed, so a failure shows only the two condition values.
  for (const Case& c : cases) EXPECT_EQ(platform::condition_of(c.code), c.condition);
}
