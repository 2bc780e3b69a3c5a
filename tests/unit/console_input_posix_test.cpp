#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "test_support.h"

// A terminal delivers UTF-8 bytes as they are typed, so a character can arrive over two reads;
// the POSIX console reader holds its first bytes back until the rest comes. (On Windows the
// console itself delivers whole UTF-16 units.)
TEST(TerminalInput, ACharacterSplitAcrossReadsWaitsForItsRest) {
  test::Pipe pipe;
  char16_t units[64];
  struct Step {
    std::string typed;     // what reaches the terminal before this read
    std::u16string units;  // what the read gives
  };
  const std::vector<Step> steps = {
      {"h\xc3", u"h"},                // é: its first byte waits
      {"\xa9\xe2\x82", u"\u00e9"},    // é completed; two bytes of € wait
      {"\xac\xf0\x9f", u"\u20ac"},    // €; two bytes of an emoji wait
      {"\x98\x80!", u"\U0001F600!"},  // the emoji as a surrogate pair
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.typed);
    ASSERT_EQ(::write(pipe.write_fd, step.typed.data(), step.typed.size()),
              static_cast<ssize_t>(step.typed.size()));
    const platform::IoResult got = platform::read_console(pipe.read_fd, units, 64);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(std::u16string(units, static_cast<size_t>(got.count)), step.units);
  }
  // The input ends in the middle of a character: what was held is no character at all.
  ASSERT_EQ(::write(pipe.write_fd, "\xe2\x82", 2), 2);
  pipe.close_write_end();
  platform::IoResult got = platform::read_console(pipe.read_fd, units, 64);
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(std::u16string(units, static_cast<size_t>(got.count)), u"\uFFFD\uFFFD");
  got = platform::read_console(pipe.read_fd, units, 64);
  EXPECT_EQ(got.count, 0);
}
