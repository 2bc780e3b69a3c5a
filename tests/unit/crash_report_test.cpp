/*
 * Checks how crash frames are grouped and printed. CrashFrameRuns takes addresses one at a time
 * through add; after finish, each run of equal neighbours has gone to the callback as its address
 * and the number of repeats beyond the first. write_crash_frame prints one such run.
 */
#include "debug/crash_report.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

TEST(CrashFrameRuns, ConsecutiveEqualAddressesFormOneRun) {
  struct Case {
    std::vector<uint64> addresses;
    std::vector<std::pair<uint64, int32>> runs;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{1}, {{1, 0}}},
      {{1, 2, 3}, {{1, 0}, {2, 0}, {3, 0}}},
      {{7, 5, 5, 5, 5, 9}, {{7, 0}, {5, 3}, {9, 0}}},
      {{5, 5, 6, 5, 5}, {{5, 1}, {6, 0}, {5, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<uint64, int32>> runs;
    CrashFrameRuns grouping(
        [](uint64 address, int32 repeats, void* data) {
          static_cast<std::vector<std::pair<uint64, int32>>*>(data)->emplace_back(address, repeats);
        },
        &runs);
    for (const uint64 address : c.addresses) grouping.add(address);
    grouping.finish();
    EXPECT_EQ(runs, c.runs) << c.addresses.size();
  }
}

TEST(WriteCrashFrame, UnknownAddressAndRepeatCount) {
  test::CapturedStderr captured;
  // A repeat count of 4 prints as 5 times, the count plus the first; a count of 0 prints no suffix
  // at all.
  write_crash_frame(0x10, 0);
  write_crash_frame(0x20, 4);
  EXPECT_EQ(captured.text(), "[0x10] ???\n[0x20] ??? (5 times)\n");
}
