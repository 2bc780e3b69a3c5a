/*
 * Tests how progress text is built and how the two drawers show it on a terminal.
 * format_status_line and format_job_line turn figures into a line. fit_status_line cuts that line
 * to a width by whole fields. steady_milliseconds_left keeps the time left shown from rising
 * through a wobbly pace. Progress (passes over one file) and JobProgress (a job of many files) are
 * driven through a Screen, whose two streams write to one pipe, so the test can read back in order
 * what reached the screen. A fake clock and a fake console width, globals that each Screen resets,
 * let a test set the time and count how often each is read.
 */
#include "io/status_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "jobs/job_status.h"
#include "sixsum/pass_status.h"
#include "test_support.h"

namespace {

// Finished passes count whole. In the first case, 1288490189 bytes of 4 GiB is 0.3 of pass 3, so
// (2 + 0.3) / 6 gives 38%. The rate uses the pass's own 3000 ms. The time left uses the run's
// 10000 ms: 10000 x (1 - 0.383) / 0.383 is about 16087 ms, rounded up to 0:17.
TEST(StatusLine, Formatting) {
  struct Case {
    const char* name;
    StatusFigures figures;
    const char* line;
  };
  constexpr int64 kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024, kTiB = kGiB * 1024;
  // A size keeps the largest unit whose value stays under 1024.0: 1048473 bytes is 1023.9 KiB, but
  // 1048575 would round to 1024.0 KiB and so shows as 1.0 MiB. Without costs the passes weigh the
  // same. In the terabyte case, 0.05 of pass 1 is 0.83% of the run, floored to 0%, and 100000 ms x
  // 119 leaves 11900 s, shown with hours as 3:18:20.
  const std::vector<Case> cases = {
      {"a known size, in the third pass: the share of all six",
       {3, 6, "MD5", 1288490189, 4 * kGiB, 3000, 10000, nullptr},
       "pass 3/6 MD5  38%  1.2 GiB / 4.0 GiB  409.6 MiB/s  0:17 left"},
      {"sizes and rates below a KiB in whole bytes",
       {1, 6, "Adler-32", 512, 1000, 1000, 1000, nullptr},
       "pass 1/6 Adler-32  8%  512 B / 1000 B  512 B/s  0:11 left"},
      {"unknown size: bytes and rate only",
       {1, 6, "Adler-32", 12 * kMiB, -1, 4000, 4000, nullptr},
       "pass 1/6 Adler-32  12.0 MiB  3.0 MiB/s"},
      {"just below a unit",
       {1, 6, "Adler-32", 1048473, -1, 1000, 1000, nullptr},
       "pass 1/6 Adler-32  1023.9 KiB  1023.9 KiB/s"},
      {"a value that would round to 1024.0 moves up a unit; the percentage never rounds up",
       {6, 6, "SHA-512", kMiB - 1, kMiB, 1000, 6000, nullptr},
       "pass 6/6 SHA-512  99%  1.0 MiB / 1.0 MiB  1.0 MiB/s  0:01 left"},
      {"no time spent in the pass yet: no rate",
       {2, 6, "CRC-32", 0, kMiB, 0, 1500, nullptr},
       "pass 2/6 CRC-32  16%  0 B / 1.0 MiB  0:08 left"},
      {"terabytes and more than an hour left",
       {1, 6, "Adler-32", 109951162778, 2 * kTiB, 100000, 100000, nullptr},
       "pass 1/6 Adler-32  0%  102.4 GiB / 2.0 TiB  1.0 GiB/s  3:18:20 left"},
      {"a file that grew while read: all of it, nothing left",
       {6, 6, "SHA-512", 2000, 1000, 1000, 6000, nullptr},
       "pass 6/6 SHA-512  100%  2.0 KiB / 1000 B  2.0 KiB/s  0:00 left"},
      {"nothing read yet in all: no time left to tell",
       {1, 6, "Adler-32", 0, 0, 5, 5, nullptr},
       "pass 1/6 Adler-32  100%  0 B / 0 B  0 B/s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case shows 100% for a size of 0 but no time left, as the run has no work done to
    // measure a pace by.
    EXPECT_EQ(format_status_line(c.figures), c.line);
  }
}

// The passes' relative costs the tool runs with: Adler-32, CRC-32, MD5, SHA-1, SHA-256,
// SHA-512.
constexpr int32 kCosts[6] = {107, 77, 417, 183, 192, 317};

TEST(StatusLine, TimeLeftWeighsEachPassByItsCost) {
  constexpr int64 kGiB = int64{1} << 30;
  // MD5 half done after 3925 ms. Done: (107 + 77) + 417 / 2 = 392.5 cost units per byte of
  // the file; left: 417 / 2 + 183 + 192 + 317 = 900.5. At the pace so far, 3925 ms x
  // 900.5 / 392.5 = 9005 ms, shown rounded up; and 392.5 of 1293 units is 30% of the run.
  const StatusFigures figures{3, 6, "MD5", 2 * kGiB, 4 * kGiB, 3000, 3925, kCosts};
  // The rate still comes from the pass's own bytes and time: 2 GiB in 3000 ms is 682.7 MiB/s.
  EXPECT_EQ(format_status_line(figures),
            "pass 3/6 MD5  30%  2.0 GiB / 4.0 GiB  682.7 MiB/s  0:10 left");
}

// Returns the trailing minutes and seconds of the time left, or -1 when the line shows none. The
// run below lasts 12930 ms in all, so minutes and seconds are enough.
int64 seconds_left(const String& line) {
  std::smatch match;
  const std::string text = line;
  if (!std::regex_search(text, match, std::regex(R"((\d+):(\d\d) left$)"))) return -1;
  return std::stoll(match[1]) * 60 + std::stoll(match[2]);
}

// Each pass goes exactly at the pace its cost says, so if the passes are weighed by cost, each
// estimate is exact and falls by as much time as was spent.
TEST(StatusLine, TimeLeftDoesNotClimbThroughASlowPass) {
  // A run whose passes go at the pace their costs say (ten milliseconds per cost unit for
  // the whole file), looked at every eighth of every pass.
  constexpr int64 kSize = int64{1} << 30;
  int64 before_pass = 0;
  int64 previous = -1;
  for (int32 pass = 1; pass <= 6; ++pass) {
    // MD5, for one, takes 4170 ms.
    const int64 pass_ms = kCosts[pass - 1] * 10;
    for (int32 eighth = 0; eighth <= 8; ++eighth) {
      SCOPED_TRACE(testing::Message() << "pass " << pass << ", eighth " << eighth);
      // Time and bytes grow together within a pass, an eighth at a time.
      const int64 spent = pass_ms * eighth / 8;
      const StatusFigures figures{
          pass, 6, "any", kSize * eighth / 8, kSize, spent, before_pass + spent, kCosts};
      const int64 left = seconds_left(format_status_line(figures));
      // The first look of each later pass is the same moment as the last look of the pass before
      // it.
      if (pass == 1 && eighth == 0) {
        EXPECT_EQ(left, -1) << "nothing done yet, nothing to tell";
        continue;
      }
      ASSERT_GE(left, 0);
      if (previous >= 0) {
        // Equal is allowed, since rounding up to whole seconds can leave two looks on the same
        // figure.
        EXPECT_LE(left, previous);
      }
      previous = left;
    }
    // The run's time at the start of the next pass.
    before_pass += pass_ms;
  }
  // After the last eighth of pass 6 nothing is left.
  EXPECT_EQ(previous, 0);
}

// Fields are parted by two spaces. As room shrinks, the rate goes first, then the sizes, then the
// percentage, then the pass and name; the time left stays to the end. At 59 columns the 13 columns
// of "  409.6 MiB/s" go, leaving 47.
TEST(StatusLine, CutAtAFieldBoundaryKeepingTheTimeLeftLongest) {
  const String sized = "pass 3/6 MD5  42%  1.2 GiB / 4.0 GiB  409.6 MiB/s  0:17 left";  // 60
  const String unsized = "pass 1/6 Adler-32  12.0 MiB  3.2 MiB/s";                      // 38
  struct Case {
    const String& line;
    int32 room;
    const char* kept;
  };
  // A line with no time left keeps its first field longest, cut to whole words: 11 columns leave
  // "pass 1/6" of "pass 1/6 Adler-32". When no word fits, the line is empty.
  const std::vector<Case> cases = {
      {sized, 60, "pass 3/6 MD5  42%  1.2 GiB / 4.0 GiB  409.6 MiB/s  0:17 left"},
      {sized, 59, "pass 3/6 MD5  42%  1.2 GiB / 4.0 GiB  0:17 left"},
      {sized, 47, "pass 3/6 MD5  42%  1.2 GiB / 4.0 GiB  0:17 left"},
      {sized, 46, "pass 3/6 MD5  42%  0:17 left"},
      {sized, 28, "pass 3/6 MD5  42%  0:17 left"},
      {sized, 27, "pass 3/6 MD5  0:17 left"},
      {sized, 26, "pass 3/6 MD5  0:17 left"},  // a 30-column terminal
      {sized, 23, "pass 3/6 MD5  0:17 left"},
      {sized, 22, "0:17 left"},
      {sized, 9, "0:17 left"},
      {sized, 8, "0:17"},  // not even the last field: whole words of it
      {sized, 3, ""},
      {sized, 0, ""},
      {unsized, 38, "pass 1/6 Adler-32  12.0 MiB  3.2 MiB/s"},
      {unsized, 37, "pass 1/6 Adler-32  12.0 MiB"},
      {unsized, 26, "pass 1/6 Adler-32"},
      {unsized, 11, "pass 1/6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << " in " << c.room);
    EXPECT_EQ(fit_status_line(c.line, c.room), c.kept);
  }
}

// The count is last_shown minus since, 20000 - 1000 = 19000 here. An estimate below the count is
// shown at once. One up to twice the count (38000) waits while the count goes down. Only 38001 or
// more replaces it. An unknown last_shown (-1) or a count at or below zero gives way to the
// estimate.
TEST(StatusLine, TimeLeftCountsDownThroughAWobblyPace) {
  struct Case {
    const char* name;
    int64 estimate, last_shown, since, shown;
  };
  const std::vector<Case> cases = {
      {"the first draw of a pass: the estimate", 30000, -1, 0, 30000},
      {"nothing to estimate yet", -1, 20000, 100, -1},
      {"a lower estimate is taken at once", 12000, 20000, 1000, 12000},
      {"a somewhat higher one waits: the count goes down", 25000, 20000, 1000, 19000},
      {"up to twice what the count says", 38000, 20000, 1000, 19000},
      {"beyond that the run has truly slowed", 38001, 20000, 1000, 38001},
      {"a count run out shows the estimate", 5000, 2000, 3000, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(steady_milliseconds_left(c.estimate, c.last_shown, c.since), c.shown);
  }
}

// A clock the test moves by hand, counting how often it is read.
int64 fake_now = 0;
// Globals, so that the plain function fake_clock can reach them; Screen's constructor sets them to
// 0.
int32 fake_reads = 0;
int64 fake_clock() {
  ++fake_reads;
  return fake_now;
}

// The width of the fake terminal, read anew at every question.
int32 fake_columns = 0;
int32 fake_column_reads = 0;
// Only the console width is faked; the other stream calls keep the base behaviour.
struct FakeConsoleColumns : IO::StreamCalls {
  int32 console_columns(platform::Handle) const override {
    ++fake_column_reads;
    return fake_columns;
  }
};
// One object, shared by the streams of every Screen through StreamOptions::calls.
const FakeConsoleColumns fake_console_columns;

// The terminal and the other standard stream share one pipe, so that the order of what
// reaches "the screen" can be read back. The terminal is as wide as fake_columns says (0:
// unknown, as a pipe's width is).
struct Screen {
  // Resets the fake clock and width, so each test starts at time 0 with an unknown width. With
  // sync (the default) each write reaches the pipe at once, so a drain right after a draw shows
  // exactly what the draw sent.
  Screen(bool sync = true, bool virtual_terminal = true) {
    fake_now = 0;
    fake_reads = 0;
    fake_columns = 0;
    fake_column_reads = 0;
    const IO::StreamOptions options{
        .write_mode = sync ? IO::WriteMode::sync : IO::WriteMode::flush_on_newline,
        .owns_descriptor = false,
        .virtual_terminal = virtual_terminal,
        .calls = &fake_console_columns};
    // Both streams share the pipe's write end and do not own it; the pipe member is built before
    // this body runs.
    terminal = std::make_unique<IO::FileDescriptor>(pipe.write_fd, options);
    other = std::make_unique<IO::FileDescriptor>(pipe.write_fd, options);
  }
  test::Pipe pipe;
  std::unique_ptr<IO::FileDescriptor> terminal;
  std::unique_ptr<IO::FileDescriptor> other;
};

// A carriage return followed by the VT sequence that erases to the end of the line, which the
// drawers send to take their line away.
constexpr char kErase[] = "\r\x1b[K";

// A carriage return, then "pass ", with the erase sequence last; the erase clears whatever a
// longer earlier draw left to the right.
bool is_status_draw(const std::string& text) {
  return text.size() > 4 && text.front() == '\r' && text.compare(1, 5, "pass ") == 0 &&
         text.substr(text.size() - 3) == "\x1b[K";
}

// Progress is made at time 0. A draw is due only after more than 1000 ms, then no sooner than 100
// ms after the last draw: 1101 draws, 100 ms after 1001, but 1100 does not.
TEST(Progress, QuietForASecondThenAtMostTenTimesASecond) {
  struct Step {
    int64 now;
    bool drawn;
  };
  const std::vector<Step> steps = {
      {500, false},  {1000, false}, {1001, true},  {1050, false},
      {1100, false}, {1101, true},  {1150, false}, {5000, true},
  };
  Screen screen;
  // 6 is the pass count, shown as "pass 1/6".
  Progress progress(*screen.terminal, *screen.other, 6, fake_clock);
  ASSERT_TRUE(progress.active());
  progress.begin_pass(1, "Adler-32");
  progress.set_size(1 << 20);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.now);
    fake_now = step.now;
    progress.advance(32768);
    const std::string shown = screen.pipe.drain();
    if (step.drawn) {
      EXPECT_TRUE(is_status_draw(shown)) << shown;
    } else {
      EXPECT_EQ(shown, "");
    }
  }
}

// Three reads make 98304 bytes, 96.0 KiB of 1 MiB, in 1001 ms, which is 95.9 KiB/s. That is
// 0.09375 of pass 1, or 1.56% of six equal passes, floored to 1%. Then 1001 ms x 63 = 63063 ms
// leaves 1:04.
TEST(Progress, DrawsTheFiguresOfTheRun) {
  Screen screen;
  Progress progress(*screen.terminal, *screen.other, 6, fake_clock);
  progress.begin_pass(1, "Adler-32");
  progress.set_size(1 << 20);
  for (int64 now : {300, 700, 1001}) {
    fake_now = now;
    progress.advance(32768);
  }
  EXPECT_EQ(screen.pipe.drain(),
            "\rpass 1/6 Adler-32  1%  96.0 KiB / 1.0 MiB  95.9 KiB/s  1:04 left\x1b[K");
}

// One read when Progress is made, one at begin_pass, then one per advance whether or not it draws:
// 2 + 10 = 12.
TEST(Progress, ClockReadOncePerReadOfInput) {
  Screen screen;
  Progress progress(*screen.terminal, *screen.other, 6, fake_clock);
  EXPECT_EQ(fake_reads, 1);  // the start of the run
  progress.begin_pass(1, "Adler-32");
  EXPECT_EQ(fake_reads, 2);  // the start of the pass
  for (int i = 0; i < 10; ++i) {
    fake_now += 300;
    progress.advance(32768);
  }
  EXPECT_EQ(fake_reads, 12);
}

// A write through either stream first takes the drawn line away, but only once. The next draw puts
// the line back. Destroying Progress erases the line and leaves neither stream holding a transient
// line.
TEST(Progress, ErasedBeforeEveryOtherWriteAndAtTheEnd) {
  struct Case {
    const char* name;
    bool on_terminal;  // the write goes to the terminal's stream itself, else to the other
  };
  for (const Case& c : {Case{"a write to the other stream", false},
                        Case{"a write to the terminal's own stream", true}}) {
    SCOPED_TRACE(c.name);
    Screen screen;
    {
      // An inner scope, so the destructor runs before the last drain.
      Progress progress(*screen.terminal, *screen.other, 6, fake_clock);
      progress.begin_pass(2, "CRC-32");
      // 2000 ms is past the first quiet second, so this advance draws.
      fake_now = 2000;
      progress.advance(32768);
      ASSERT_TRUE(is_status_draw(screen.pipe.drain()));

      IO::FileDescriptor& stream = c.on_terminal ? *screen.terminal : *screen.other;
      stream.write(Slice::of("text"));
      EXPECT_EQ(screen.pipe.drain(), std::string(kErase) + "text");
      stream.write(Slice::of("more"));
      EXPECT_EQ(screen.pipe.drain(), "more") << "erased once only";

      fake_now = 3000;
      progress.advance(32768);
      ASSERT_TRUE(is_status_draw(screen.pipe.drain()));
    }
    EXPECT_EQ(screen.pipe.drain(), kErase) << "the end of the run takes the line away";
    EXPECT_EQ(screen.terminal->transient_line(), nullptr);
    EXPECT_EQ(screen.other->transient_line(), nullptr);
  }
}

// At 1000 ms no draw is due yet, so the write has nothing to erase and the end of the run sends
// nothing.
TEST(Progress, ARunThatEndsWithinASecondLeavesNoTrace) {
  Screen screen;
  {
    Progress progress(*screen.terminal, *screen.other, 6, fake_clock);
    progress.begin_pass(1, "Adler-32");
    fake_now = 1000;
    progress.advance(100);
    screen.other->write(Slice::of("line"));
  }
  EXPECT_EQ(screen.pipe.drain(), "line");
}

// Progress stays off when virtual_terminal is false, whether the stream is sync, as a console is,
// or buffered, as a redirected stream is.
TEST(Progress, StaysAwayFromStreamsThatCannotTakeALineBack) {
  struct Case {
    const char* name;
    bool sync;
    bool virtual_terminal;
  };
  for (const Case& c : {Case{"redirected to a file or pipe", false, false},
                        Case{"a console that shows escape sequences as text", true, false}}) {
    SCOPED_TRACE(c.name);
    Screen screen(c.sync, c.virtual_terminal);
    {
      Progress progress(*screen.terminal, *screen.other, 6, fake_clock);
      EXPECT_FALSE(progress.active());
      EXPECT_EQ(screen.terminal->transient_line(), nullptr);
      EXPECT_EQ(screen.other->transient_line(), nullptr);
      progress.begin_pass(1, "Adler-32");
      fake_now = 60000;
      progress.advance(32768);
    }
    EXPECT_EQ(fake_reads, 0) << "not even the clock is read";
    EXPECT_EQ(screen.pipe.drain(), "");
  }
}

// Closing the write end makes the draw at 2000 ms fail. Progress absorbs the failure, turns itself
// off, and later advances do not even read the clock.
TEST(Progress, ATerminalThatFailsSwitchesTheStatusOffWithoutFailingTheRun) {
  Screen screen;
  Progress progress(*screen.terminal, *screen.other, 6, fake_clock);
  progress.begin_pass(1, "Adler-32");
  screen.pipe.close_write_end();  // every write now fails: the descriptor is gone
  fake_now = 2000;
  EXPECT_NO_THROW(progress.advance(32768));
  EXPECT_FALSE(progress.active());
  const int32 reads = fake_reads;
  fake_now = 3000;
  progress.advance(32768);
  EXPECT_EQ(fake_reads, reads) << "off for the rest of the run";
}

TEST(Progress, ANarrowedTerminalHasTheRewrappedRowsTakenBack) {
  Screen screen;
  fake_columns = 100;
  {
    // kCosts is passed here, so pass 3 weighs MD5's 417 units against the 184 of the two passes
    // before it.
    Progress progress(*screen.terminal, *screen.other, 6, fake_clock, kCosts);
    progress.begin_pass(3, "MD5");
    progress.set_size(int64{1} << 32);
    fake_now = 2000;
    progress.advance(32768);
    const std::string first = screen.pipe.drain();
    ASSERT_TRUE(is_status_draw(first)) << first;
    const size_t shown = first.size() - 4;  // without "\r" and "\x1b[K"
    ASSERT_GT(shown, 40u);
    // One width read so far, for the one draw.
    EXPECT_EQ(fake_column_reads, 1);

    // Narrowed to 20 columns under the line: it now takes (shown - 1) / 20 rows above the
    // cursor, which go first; then the new line is cut to fit the new width.
    fake_columns = 20;
    fake_now = 3000;
    // The first estimate was about 2000 x 1109 / 184 = 12054 ms. A second later it is about 18081
    // ms, which is below twice the 11054 counted down, so 11054 is kept and rounds up to 0:12.
    progress.advance(32768);
    const std::string second = screen.pipe.drain();
    EXPECT_EQ(fake_column_reads, 2) << "the width is read before each draw";
    const std::string back = "\r\x1b[" + std::to_string((shown - 1) / 20) + "A\x1b[J";
    ASSERT_EQ(second.compare(0, back.size(), back), 0) << second;
    // The estimate has gone up by half in a second; the time left shown counts down from
    // the 12.1 s shown first.
    EXPECT_EQ(second.substr(back.size()), "0:12 left\x1b[K");

    // Narrower still when the line goes: "0:12 left" (9) takes two rows of 5.
    fake_columns = 5;
  }
  // The 9 columns of "0:12 left" filled one row of 5 and part of a second, so the cursor also
  // moves one row up before the clear.
  EXPECT_EQ(screen.pipe.drain(), "\r\x1b[1A\x1b[J");
}

// Each file opened counts as 16 KiB of work beside its bytes. With only one total known, the time
// left goes by that measure alone: 4000 ms x 4688 / 312 is 60103 ms, shown as 1:01. Hours are not
// folded into days: 1 GiB of 2 TiB in 100 s leaves 2047 x 100 s, shown as 56:51:40.
TEST(JobLine, Formatting) {
  struct Case {
    const char* name;
    JobFigures figures;
    const char* line;
  };
  constexpr int64 kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024, kTiB = kGiB * 1024;
  const std::vector<Case> cases = {
      // Work done: 312 x 16 KiB + 1288490189 bytes; left: 4688 x 16 KiB + 3006477107 bytes;
      // 3000 ms x left / done = 7150.3 ms.
      {"both totals known",
       {312, 5000, 1288490189, 4 * kGiB, 3000},
       "312/5000 files  1.2 GiB / 4.0 GiB  409.6 MiB/s  0:08 left"},
      {"no totals (a list from a pipe): counts, no time left",
       {312, -1, 1288490189, -1, 3000},
       "312 files  1.2 GiB  409.6 MiB/s"},
      {"the files' total only: the time left by files, 4000 ms x 4688 / 312",
       {312, 5000, 12 * kMiB, -1, 4000},
       "312/5000 files  12.0 MiB  3.0 MiB/s  1:01 left"},
      {"the bytes' total only: the time left by bytes",
       {0, -1, kMiB, 4 * kMiB, 1000},
       "0 files  1.0 MiB / 4.0 MiB  1.0 MiB/s  0:03 left"},
      {"no time spent yet, nothing done: no rate, no time left",
       {0, 5000, 0, kGiB, 0},
       "0/5000 files  0 B / 1.0 GiB"},
      {"more done than the totals said: nothing left",
       {6, 5, 2000, 1000, 1000},
       "6/5 files  2.0 KiB / 1000 B  2.0 KiB/s  0:00 left"},
      {"an empty job", {0, 0, 0, 0, 500}, "0/0 files  0 B / 0 B  0 B/s"},
      {"hours left",
       {0, -1, kGiB, 2 * kTiB, 100000},
       "0 files  1.0 GiB / 2.0 TiB  10.2 MiB/s  56:51:40 left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_job_line(c.figures), c.line);
  }
  // With 0 ms spent there is no rate, so the given time left follows the sizes directly.
  EXPECT_EQ(format_job_line({1, 2, 3, 4, 0}, 61001), "1/2 files  3 B / 4 B  1:02 left")
      << "the time left given, rounded up to whole seconds";
}

// Work is 16 KiB per file plus the bytes, measured against the totals of both. In the third case,
// 16 + 16 KiB is done and one file's 16 KiB is left, so 500 ms x 16 / 32 = 250. With no total
// known, nothing done, or no time spent, the result is -1.
TEST(JobLine, TimeLeftCountsOpeningAFileAsReading16KiB) {
  constexpr int64 kKiB = 1024, kMiB = kKiB * 1024;
  struct Case {
    const char* name;
    JobFigures figures;
    int64 left;
  };
  const std::vector<Case> cases = {
      {"half the files, half the bytes", {2500, 5000, 25 * kMiB, 50 * kMiB, 10000}, 10000},
      {"an empty file of two done: as much work left as done", {1, 2, 0, 16 * kKiB, 500}, 1000},
      {"the bytes all read, one file still to open", {1, 2, 16 * kKiB, 16 * kKiB, 500}, 250},
      {"no total known", {1, -1, 16 * kKiB, -1, 500}, -1},
      {"nothing done yet", {0, 2, 0, 16 * kKiB, 500}, -1},
      {"no time passed", {1, 2, 16 * kKiB, 32 * kKiB, 0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(estimate_job_milliseconds_left(c.figures), c.left);
  }
}

// Cut the same way as the pass line, with the file count standing where the pass and name stand:
// 56 columns lose the rate, 43 the sizes, and 24 the count.
TEST(JobLine, CutDropsTheRateFirstAndTheTimeLeftLast) {
  const String known = "312/5000 files  1.2 GiB / 4.0 GiB  409.6 MiB/s  0:17 left";  // 57
  const String counts = "312 files  1.2 GiB  409.6 MiB/s";                           // 31
  struct Case {
    const String& line;
    int32 room;
    const char* kept;
  };
  const std::vector<Case> cases = {
      {known, 57, "312/5000 files  1.2 GiB / 4.0 GiB  409.6 MiB/s  0:17 left"},
      {known, 56, "312/5000 files  1.2 GiB / 4.0 GiB  0:17 left"},
      {known, 44, "312/5000 files  1.2 GiB / 4.0 GiB  0:17 left"},
      {known, 43, "312/5000 files  0:17 left"},
      {known, 25, "312/5000 files  0:17 left"},
      {known, 24, "0:17 left"},
      {counts, 31, "312 files  1.2 GiB  409.6 MiB/s"},
      {counts, 30, "312 files  1.2 GiB"},
      {counts, 17, "312 files"},
      {counts, 8, "312"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << " in " << c.room);
    EXPECT_EQ(fit_status_line(c.line, c.room), c.kept);
  }
}

// A carriage return, " files" somewhere after it, and the erase sequence last.
bool is_job_draw(const std::string& text) {
  return text.size() > 4 && text.front() == '\r' && text.find(" files") != std::string::npos &&
         text.substr(text.size() - 3) == "\x1b[K";
}

TEST(JobProgress, DrawnWithTheFiguresAndASteadyTimeLeftOnAFakeClock) {
  constexpr int64 kMiB = 1 << 20;
  Screen screen;
  JobProgress job(*screen.terminal, *screen.other, fake_clock);
  ASSERT_TRUE(job.active());
  // With totals of 10 files and 10 MiB, each file and each MiB done is a twentieth of the work, so
  // one of each is a tenth.
  job.set_totals(10, 10 * kMiB);
  struct Step {
    int64 now;
    int64 files;  // finished by then
    int64 bytes;  // read by then
    const char* drawn;
  };
  const std::vector<Step> steps = {
      {500, 0, kMiB / 2, ""},  // quiet for the first second
      {1000, 1, kMiB, ""},
      // 1001 ms x 9: each measure is a tenth done.
      {1001, 1, kMiB, "1/10 files  1.0 MiB / 10.0 MiB  1023.0 KiB/s  0:10 left"},
      {1050, 1, kMiB, ""},  // at most ten times a second
      // A fifth done: 2001 ms x 4 = 8004 ms, below the 8009 counted down from 9009.
      {2001, 2, 2 * kMiB, "2/10 files  2.0 MiB / 10.0 MiB  1023.5 KiB/s  0:09 left"},
      // Slower: the estimate (9041 ms) is up, but not twice what the count says (7004).
      {3001, 2, 5 * kMiB / 2, "2/10 files  2.5 MiB / 10.0 MiB  853.0 KiB/s  0:08 left"},
  };
  int64 files = 0;
  int64 bytes = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.now);
    // The steps give running totals, so only the files and bytes since the last step are reported.
    for (; files < step.files; ++files) job.file_done();
    job.advance(step.bytes - bytes);
    bytes = step.bytes;
    fake_now = step.now;
    // Draws happen only through tick here, after the counts for the step are in.
    job.tick();
    const std::string shown = screen.pipe.drain();
    EXPECT_EQ(shown, *step.drawn ? "\r" + std::string(step.drawn) + "\x1b[K" : "");
  }
}

// Totals begin unknown. add_total adds into the files' total, while -1 leaves the bytes' total
// unknown. At 3000 ms the time left by files is 3000 x 3 / 1 = 9000 ms. 2048 bytes over 3 s shows
// as 682 B/s, whole bytes cut down from 682.7. set_totals(-1, -1) makes both totals unknown again.
TEST(JobProgress, TotalsUnknownOrLearntWhileGoing) {
  Screen screen;
  JobProgress job(*screen.terminal, *screen.other, fake_clock);
  job.file_done();
  job.advance(2048);
  fake_now = 2000;
  job.tick();
  EXPECT_EQ(screen.pipe.drain(), "\r1 files  2.0 KiB  1.0 KiB/s\x1b[K") << "a list from a pipe";

  job.add_total(3, -1);
  job.add_total(1, -1);
  fake_now = 3000;
  job.tick();
  EXPECT_EQ(screen.pipe.drain(), "\r1/4 files  2.0 KiB  682 B/s  0:09 left\x1b[K")
      << "the files' total learnt, the bytes' not";
  const JobFigures figures = job.figures(3000);
  EXPECT_EQ(figures.files_total, 4);
  EXPECT_EQ(figures.bytes_total, -1);

  job.set_totals(-1, -1);
  fake_now = 4000;
  job.tick();
  EXPECT_EQ(screen.pipe.drain(), "\r1 files  2.0 KiB  512 B/s\x1b[K") << "forgotten again";
}

TEST(JobProgress, SharesTheDrawersMannersWithThePassLine) {
  {
    SCOPED_TRACE("erased before other output and at the end");
    Screen screen;
    {
      JobProgress job(*screen.terminal, *screen.other, fake_clock);
      job.set_totals(2, 100);
      // 1500 ms is past the quiet second; 1700 is 200 ms after that draw, so it draws too.
      fake_now = 1500;
      job.tick();
      ASSERT_TRUE(is_job_draw(screen.pipe.drain()));
      screen.other->write(Slice::of("a line\n"));
      EXPECT_EQ(screen.pipe.drain(), std::string(kErase) + "a line\n");
      fake_now = 1700;
      job.tick();
      ASSERT_TRUE(is_job_draw(screen.pipe.drain()));
    }
    EXPECT_EQ(screen.pipe.drain(), kErase);
    EXPECT_EQ(screen.terminal->transient_line(), nullptr);
    EXPECT_EQ(screen.other->transient_line(), nullptr);
  }
  {
    SCOPED_TRACE("not on a standard error redirected to a file or pipe");
    Screen screen(false, false);
    {
      JobProgress job(*screen.terminal, *screen.other, fake_clock);
      EXPECT_FALSE(job.active());
      job.set_totals(2, 100);
      job.advance(100);
      job.file_done();
      fake_now = 60000;
      job.tick();
    }
    EXPECT_EQ(fake_reads, 0) << "not even the clock is read";
    EXPECT_EQ(screen.pipe.drain(), "");
  }
  {
    SCOPED_TRACE("cut to a narrow terminal");
    Screen screen;
    fake_columns = 30;
    JobProgress job(*screen.terminal, *screen.other, fake_clock);
    job.set_totals(5000, int64{4} << 30);
    job.advance(int64{1} << 30);
    for (int i = 0; i < 312; ++i) job.file_done();
    fake_now = 2000;
    job.tick();
    // 312 files and 1 GiB done, of 5000 files and 4 GiB, in 2000 ms leave about 6114 ms, shown as
    // 0:07. In 30 columns the 25 of the count and time left fit, while the 44 with the sizes do
    // not.
    EXPECT_EQ(screen.pipe.drain(), "\r312/5000 files  0:07 left\x1b[K");
  }
}

// Eight workers add totals, bytes and finished files all at once while this thread ticks, and
// every count must come out exact.
TEST(JobProgress, ManyThreadsCountingGiveTheExactTotals) {
  constexpr int kThreads = 8;
  constexpr int kFilesEach = 50000;
  constexpr int64 kBytesPerFile = 4099;
  Screen screen;
  JobProgress job(*screen.terminal, *screen.other, fake_clock);
  fake_now = 5000;  // every tick is due
  // All the workers start at once, so that their counting overlaps.
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kFilesEach; ++i) {
        job.add_total(1, kBytesPerFile);
        job.advance(kBytesPerFile - 3);
        job.advance(3);
        job.file_done();
      }
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  go.store(true);
  // The output thread draws while the workers count.
  for (int i = 0; i < 50; ++i) {
    fake_now += 100;
    job.tick();
  }
  for (std::thread& worker : workers) worker.join();
  const JobFigures figures = job.figures(fake_now);
  EXPECT_EQ(figures.files_done, kThreads * kFilesEach);
  EXPECT_EQ(figures.files_total, kThreads * kFilesEach);
  EXPECT_EQ(figures.bytes_done, kThreads * kFilesEach * kBytesPerFile);
  EXPECT_EQ(figures.bytes_total, kThreads * kFilesEach * kBytesPerFile);
  // Discards the draws made while the workers counted. One more tick after the joins draws the
  // final counts: 400000 files and 1639600000 bytes, which is 1.5 GiB.
  screen.pipe.drain();
  fake_now += 100;
  job.tick();
  const std::string last = screen.pipe.drain();
  const std::string counted = "\r400000/400000 files  1.5 GiB / 1.5 GiB  ";
  EXPECT_EQ(last.compare(0, counted.size(), counted), 0) << last;
}

}  // namespace
