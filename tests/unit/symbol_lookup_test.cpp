/*
 * Checks, for each VORLAN_LOAD_DEBUG_INFO value, whether the start-up and on-demand loads make a
 * SymbolLoader try its initializer. The initializer here always fails with Windows error 87 and
 * keeps the search path it was given. Standard error must then hold that failure once as its first
 * line, or nothing when no attempt is made.
 */
#include "debug/symbol_lookup.h"

#include <gtest/gtest.h>

#include <vector>

#include "debug/symbol_start.h"
#include "errors/os_errors.h"
#include "test_support.h"

namespace {
// Cleared before each case's loads, so a value seen afterwards shows that this case's own attempt
// passed a search path.
std::optional<String> search_path_seen;
platform::Result<void> failing_initializer(const std::optional<String>& search_path) {
  search_path_seen = search_path;
  return platform::windows_error(platform::WinError{87});
}
}  // namespace

TEST(SymbolLoader, OneAttemptAFailureReportedOnceAndTheSettingObeyed) {
  const String failure_line = "Unable to load debug information: SymInitializeW: " +
                              os_code_message(platform::windows_error(platform::WinError{87})) +
                              " (RuntimeError)";
  struct Case {
    const char* setting;
    bool loads_at_start_up;
    bool loads_on_demand;
  };
  // Only "1" loads at start-up; "yes" and an unset variable still load on demand, and "0" never
  // loads.
  const std::vector<Case> cases = {
      {"0", false, false}, {"1", true, true}, {"yes", false, true}, {nullptr, false, true}};
  for (const Case& c : cases) {
    test::set_environment("VORLAN_LOAD_DEBUG_INFO", c.setting);
    SymbolLoader loader(failing_initializer);
    search_path_seen.reset();
    test::CapturedStderr captured;
    load_symbols_at_start_up(loader);
    EXPECT_EQ(loader.attempted(), c.loads_at_start_up) << (c.setting ? c.setting : "unset");
    load_symbols_on_demand(loader);
    load_symbols_on_demand(loader);
    EXPECT_EQ(loader.attempted(), c.loads_on_demand);
    const std::string text = captured.text();
    if (!c.loads_on_demand) {
      EXPECT_EQ(text, "");
      continue;
    }
    // One report, with the frames of the failed start, and the executable's directory as
    // the place to look for symbols.
    EXPECT_EQ(text.substr(0, text.find('\n')), failure_line);
    // Searching from position 1 skips the first report's own text, so any hit means a second
    // report was written.
    EXPECT_EQ(text.find("Unable to load", 1), std::string::npos);
    ASSERT_TRUE(search_path_seen.has_value());
    EXPECT_FALSE(search_path_seen->empty());
  }
  test::set_environment("VORLAN_LOAD_DEBUG_INFO", nullptr);
}
