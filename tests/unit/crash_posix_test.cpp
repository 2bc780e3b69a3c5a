#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/crash.h"

namespace {

// The permissions /proc/self/maps gives the mapping that holds address ("rw-p", "---p"), or
// empty when none does.
std::string permissions_at(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    const size_t dash = range.find('-');
    const std::uintptr_t low = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uintptr_t high = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (address >= low && address < high) return permissions;
  }
  return "";
}

}  // namespace

// The crash reporter runs on an alternate stack of its own. Below it lies a page nobody may
// touch, so that a reporter running off its end faults at once rather than writing over
// whatever memory happens to lie there.
TEST(CrashStack, TheAlternateStackIsLargeAndHasAGuardPageBelowIt) {
  platform::reserve_crash_stack(65536);
  stack_t stack = {};
  ASSERT_EQ(sigaltstack(nullptr, &stack), 0);
  ASSERT_EQ(stack.ss_flags & SS_DISABLE, 0) << "no alternate stack";
  EXPECT_GE(stack.ss_size, 64u * 1024);
  const auto bottom = reinterpret_cast<std::uintptr_t>(stack.ss_sp);
  EXPECT_EQ(permissions_at(bottom).substr(0, 2), "rw");
  EXPECT_EQ(permissions_at(bottom + stack.ss_size - 1).substr(0, 2), "rw");
  EXPECT_EQ(permissions_at(bottom - 1), "---p");
}
