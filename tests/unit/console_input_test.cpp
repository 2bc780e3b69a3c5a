#include "io/console_input.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "errors/os_errors.h"
#include "platform/files.h"

namespace {

// The console's answers, one batch of UTF-16 units per ReadConsoleW call.
std::deque<std::u16string> batches;
std::vector<int32> asked;
bool fail_next = false;

platform::Result<int32> scripted_console(platform::Handle, char16_t* units, int32 max_units) {
  asked.push_back(max_units);
  if (fail_next) {
    fail_next = false;
    return platform::windows_error(platform::WinError{6});
  }
  if (batches.empty()) return 0;
  const std::u16string batch = batches.front();
  batches.pop_front();
  std::copy(batch.begin(), batch.end(), units);
  return static_cast<int32>(batch.size());
}

std::string read_all(ConsoleInputBuffer& input, int32 chunk) {
  std::string out;
  std::vector<uint8> buffer(static_cast<size_t>(chunk));
  for (;;) {
    const int32 n = read_console_utf8(input, 0, buffer.data(), chunk, scripted_console);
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
  std::string read_all(int32 chunk) { return ::read_all(input, chunk); }
  int32 read(uint8* destination, int32 count) {
    return read_console_utf8(input, 0, destination, count, scripted_console);
  }
  ConsoleInputBuffer input;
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

TEST_F(ConsoleInput, AHighSurrogateAloneIsNoEndOfInput) {
  // The console gives a high surrogate on its own: the read waits for the other half
  // instead of returning 0, which the caller would take for the end of input; and where
  // input really ends behind it, it goes out as an unpaired surrogate.
  const std::u16string smile = u"\U0001F600";
  struct Case {
    std::deque<std::u16string> typed;
    std::string read;
  };
  const std::vector<Case> cases = {
      {{smile.substr(0, 1), smile.substr(1)}, "\xf0\x9f\x98\x80"},
      {{smile.substr(0, 1), smile.substr(1) + u"b" + smile.substr(0, 1)},
       "\xf0\x9f\x98\x80"
       "b\xef\xbf\xbd"},
      {{smile.substr(0, 1)}, "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    ConsoleInputBuffer stream;
    batches = c.typed;
    EXPECT_EQ(::read_all(stream, 8), c.read);
  }
}

TEST_F(ConsoleInput, WhatOneStreamHoldsIsNotServedToAnother) {
  // One pass takes two bytes of what it was typed and holds back a high surrogate; the next
  // pass, a stream of its own, reads only what is typed for it.
  const std::u16string smile = u"\U0001F600";
  batches = {u"abc" + smile.substr(0, 1)};
  std::vector<uint8> buffer(8);
  EXPECT_EQ(read(buffer.data(), 2), 2);
  EXPECT_EQ(input.held_back, smile[0]);
  ConsoleInputBuffer next_pass;
  batches = {u"second\n"};
  EXPECT_EQ(::read_all(next_pass, 100), "second\n");
}

TEST_F(ConsoleInput, FailedConsoleReadIsAnIoError) {
  fail_next = true;
  std::vector<uint8> buffer(8);
  try {
    read(buffer.data(), 8);
    FAIL();
  } catch (const IO::Error& e) {
    EXPECT_EQ(*e.message(),
              "ReadConsoleW: " + os_code_message(platform::windows_error(platform::WinError{6})));
  }
  EXPECT_EQ(read(buffer.data(), 0), 0);
}
