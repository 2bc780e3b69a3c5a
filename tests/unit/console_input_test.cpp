#include "io/console_input.h"

#include <gtest/gtest.h>

#include <deque>

#include "errors/os_errors.h"
#include "platform/files.h"
#include "test_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// The console's answers, one batch of UTF-16 units per ReadConsoleW call.
std::deque<std::u16string> batches;
std::vector<int32> asked;
bool fail_next = false;

platform::IoResult scripted_console(platform::Handle, char16_t* units, int32 max_units) {
  asked.push_back(max_units);
  if (fail_next) {
    fail_next = false;
    return {false, 0, 6};
  }
  if (batches.empty()) return {true, 0, 0};
  const std::u16string batch = batches.front();
  batches.pop_front();
  std::copy(batch.begin(), batch.end(), units);
  return {true, static_cast<int32>(batch.size()), 0};
}

std::string read_all(int32 chunk) {
  std::string out;
  std::vector<uint8> buffer(static_cast<size_t>(chunk));
  for (;;) {
    const int32 n = read_console_utf8(0, buffer.data(), chunk, scripted_console);
    if (n == 0) return out;
    out.append(buffer.begin(), buffer.begin() + n);
  }
}

class ConsoleInput : public ::testing::Test {
 protected:
  void SetUp() override {
    batches.clear();
    asked.clear();
    fail_next = false;
  }
};

}  // namespace

TEST_F(ConsoleInput, ConvertsUnitsToUtf8AndServesSmallReadsFromTheBuffer) {
  batches = {u"h\u00e9\u65e5\U0001F600!"};
  EXPECT_EQ(read_all(2), "h\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80!");
  EXPECT_EQ(asked.front(), 10000);
}

TEST_F(ConsoleInput, HighSurrogateAtTheEndWaitsForItsLowHalf) {
  const std::u16string smile = u"\U0001F600";
  batches = {u"a" + smile.substr(0, 1), smile.substr(1) + u"b"};
  EXPECT_EQ(read_all(100),
            "a\xf0\x9f\x98\x80"
            "b");
  // The held-back unit takes the first place of the next refill.
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[1], 9999);
}

TEST_F(ConsoleInput, UnpairedSurrogatesBecomeReplacementCharacters) {
  batches = {std::u16string(1, char16_t(0xDC00)) + u"x"};
  EXPECT_EQ(read_all(100), "\xef\xbf\xbdx");
}

TEST_F(ConsoleInput, HeldBackUnitAloneGivesEndOfInput) {
  const std::u16string smile = u"\U0001F600";
  batches = {smile.substr(0, 1)};
  std::vector<uint8> buffer(8);
  EXPECT_EQ(read_console_utf8(0, buffer.data(), 8, scripted_console), 0);
  // Still held: the next read completes it.
  batches = {smile.substr(1)};
  EXPECT_EQ(read_console_utf8(0, buffer.data(), 8, scripted_console), 4);
}

TEST_F(ConsoleInput, FailedConsoleReadIsAnIoError) {
  fail_next = true;
  std::vector<uint8> buffer(8);
  try {
    read_console_utf8(0, buffer.data(), 8, scripted_console);
    FAIL();
  } catch (const IO::Error& e) {
    EXPECT_EQ(*e.message(), "ReadConsoleW: " + winerror_message(6));
  }
  EXPECT_EQ(read_console_utf8(0, buffer.data(), 0, scripted_console), 0);
}

#ifndef _WIN32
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
#endif
