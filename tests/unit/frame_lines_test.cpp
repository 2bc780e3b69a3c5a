/*
 * Checks how call-stack addresses become printable frame lines. path_below decides whether a path
 * lies under a directory and gives the part below it. make_frame_lines decodes each address
 * through a callback and builds one line per frame, under settings that hide some source files,
 * shorten paths against a start-up directory and may append the address. The last test raises a
 * real error and reads its call stack through frame_lines, after hide_source_files_of has marked
 * the capture machinery's files as hidden.
 */
#include "debug/frame_lines.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "errors/errors.h"

using platform::PathRules;

// Under Windows rules, case and slash direction do not matter, but the remainder keeps the path's
// own separators. A directory matches only at a separator, so "C:\\workshop" is not below
// "C:\\work". A ".." component gives nullopt while "..x" is a plain name, and the directory itself
// has nothing below it.
TEST(PathBelow, WindowsAndPosixRules) {
  struct Case {
    PathRules rules;
    const char* path;
    const char* directory;
    std::optional<String> expected;
  };
  const std::vector<Case> cases = {
      {PathRules::Windows, "C:\\work\\src\\a.cpp", "C:\\work", "src\\a.cpp"},
      {PathRules::Windows, "c:/WORK/src/a.cpp", "C:\\Work\\", "src/a.cpp"},
      {PathRules::Windows, "D:\\work\\src\\a.cpp", "C:\\work", std::nullopt},  // other drive
      {PathRules::Windows, "C:\\workshop\\a.cpp", "C:\\work", std::nullopt},
      {PathRules::Windows, "C:\\work\\..\\other\\a.cpp", "C:\\work", std::nullopt},
      {PathRules::Windows, "C:\\work\\..x\\a.cpp", "C:\\work", "..x\\a.cpp"},
      {PathRules::Windows, "C:\\work", "C:\\work", std::nullopt},
      {PathRules::Windows, "C:\\a.cpp", "C:\\", "a.cpp"},
      {PathRules::Windows, "\\\\server\\share\\x\\a.cpp", "\\\\server\\share", "x\\a.cpp"},
      {PathRules::Posix, "/work/src/a.cpp", "/work", "src/a.cpp"},
      {PathRules::Posix, "/work/src/a.cpp", "/work/", "src/a.cpp"},
      {PathRules::Posix, "/Work/src/a.cpp", "/work", std::nullopt},    // names are exact
      {PathRules::Posix, "/work\\src\\a.cpp", "/work", std::nullopt},  // one separator
      {PathRules::Posix, "/work/../a.cpp", "/work", std::nullopt},
      {PathRules::Posix, "/usr/lib/a.so +42", "/", "usr/lib/a.so +42"},
      {PathRules::Posix, "../csu/libc-start.c", "/work", std::nullopt},
  };
  for (const Case& c : cases) {
    // The streamed text names the failing pair, since these cases carry no label.
    EXPECT_EQ(path_below(c.path, c.directory, c.rules), c.expected)
        << c.path << " below " << c.directory;
  }
}

TEST(MakeFrameLines, LocationFunctionFallbacksAndSettings) {
  const std::map<uint64, FrameFacts> facts = {
      {0x10, {"C:\\work\\src\\run.cpp", 42, "ChecksumRun::run"}},
      {0x20, {"C:\\work\\src\\errors.cpp", 9, "raise"}},  // hidden
      {0x30, {"D:\\lib\\x.cpp", 7, "other_drive"}},
      {0x40, {"C:\\work\\sixsum.exe +4096", 0, "no_lines"}},
      {0x50, {"??", 0, "only_a_name"}},
      {0x60, {"??", 0, std::nullopt}},
      {0x70, {"C:\\work\\src\\anon.cpp", 3, std::nullopt}},
  };
  // facts.at throws for any address outside the map, so decoding anything unexpected fails the
  // test.
  const auto decode = [&](uint64 address) { return facts.at(address); };
  const std::vector<uint64> addresses = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
  FrameLineSettings settings{{"C:\\work\\src\\errors.cpp"}, "c:\\WORK", PathRules::Windows, false};
  EXPECT_EQ(
      make_frame_lines(addresses, decode, settings),
      (std::vector<String>{"src\\run.cpp:42 in 'ChecksumRun::run'",
                           "D:\\lib\\x.cpp:7 in 'other_drive'", "sixsum.exe +4096 in 'no_lines'",
                           "?? in 'only_a_name'", "???", "src\\anon.cpp:3 in '\?\?'"}));

  // No start-up directory: paths as given; full info: every line ends with its address.
  settings.startup_directory.reset();
  settings.full_info = true;
  EXPECT_EQ(
      make_frame_lines({0x10, 0x60, 0x40}, decode, settings),
      (std::vector<String>{"C:\\work\\src\\run.cpp:42 in 'ChecksumRun::run' at 0x10", "??? at 0x60",
                           "C:\\work\\sixsum.exe +4096 in 'no_lines' at 0x40"}));

  // Every frame hidden: no lines at all.
  settings.hidden_source_files = {"C:\\work\\src\\errors.cpp"};
  // Hidden frames give no placeholder, so a stack of only hidden frames yields an empty list.
  EXPECT_TRUE(make_frame_lines({0x20, 0x20}, decode, settings).empty());
}

namespace {

// Raises from a frame of its own, so that the report has a line of this file to name.
[[gnu::noinline]] void raise_from_test_function() {
  raise(ArgumentError("from a test"));
}

}  // namespace

TEST(FrameLines, RealStackNamesThisFileAndHidesTheCaptureMachinery) {
  // This must run before the stack is turned into lines, or the frames of raise and of the capture
  // code would lead the report.
  hide_source_files_of(capture_machinery_code());
  try {
    raise_from_test_function();
    // Reached only if raise returns instead of throwing.
    FAIL();
  } catch (const ArgumentError& e) {
    ASSERT_NE(e.call_stack, nullptr);
    // frame_lines hands back a reference kept with the call stack; the address check below shows a
    // second call builds nothing new.
    const std::vector<String>& lines = frame_lines(*e.call_stack);
    ASSERT_FALSE(lines.empty());
    // With the machinery hidden, the first line left is the raising function; ".*" allows a
    // namespace-qualified name.
    EXPECT_TRUE(std::regex_search(
        lines[0], std::regex(R"(frame_lines_test\.cpp:\d+ in '.*raise_from_test_function'$)")))
        << lines[0];
    // No line may name the error, call-stack or symbol source files.
    for (const String& line : lines) {
      EXPECT_FALSE(
          std::regex_search(line, std::regex(R"((errors|call_stack|symbols_\w+)\.cpp|errors\.h)")))
          << line;
    }
    // Made once, then the same lines.
    EXPECT_EQ(&frame_lines(*e.call_stack), &lines);
  }
}
