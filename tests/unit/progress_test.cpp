/*
 * Tests the progress status line: the pure text formatter, and the Progress object that draws it
 * on a terminal stream. The clock is a hand-moved fake and both streams write into one pipe, so a
 * test can set the time, call begin_pass, set_size and advance, and then read exactly what reached
 * the screen. The tests check when a draw happens, what it says, how often the clock is read, and
 * that the line is erased before any other output and at the end. They also check that streams
 * unable to redraw a line, or a terminal that fails, turn the status off quietly.
 */
#include "main/progress.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "test_support.h"

namespace {

TEST(StatusLine, Formatting) {
  struct Case {
    const char* name;
    StatusFigures figures;
    const char* line;
  };
  // Worked example for the first case: 1288490189 bytes in 3000 ms is 409.6 MiB/s, and 1288490189
  // of 4 GiB is 30.0%. The time left runs over all six passes: 9878424781 bytes in 10000 ms leaves
  // 15891378995 bytes, about 16.09 s, shown rounded up as 0:17.
  constexpr int64 kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024, kTiB = kGiB * 1024;
  const std::vector<Case> cases = {
      {"a known size, half-way through the run",
       {3, 6, "MD5", 1288490189, 4 * kGiB, 3000, 10000},
       "pass 3/6 MD5  1.2 GiB / 4.0 GiB  30%  409.6 MiB/s  0:17 left"},
      {"sizes and rates below a KiB in whole bytes",
       {1, 6, "Adler-32", 512, 1000, 1000, 1000},
       "pass 1/6 Adler-32  512 B / 1000 B  51%  512 B/s  0:11 left"},
      {"unknown size: bytes and rate only",
       {1, 6, "Adler-32", 12 * kMiB, -1, 4000, 4000},
       "pass 1/6 Adler-32  12.0 MiB  3.0 MiB/s"},
      {"just below a unit",
       {1, 6, "Adler-32", 1048473, -1, 1000, 1000},
       "pass 1/6 Adler-32  1023.9 KiB  1023.9 KiB/s"},
      {"a value that would round to 1024.0 moves up a unit; the percentage never rounds up",
       {6, 6, "SHA-512", kMiB - 1, kMiB, 1000, 6000},
       "pass 6/6 SHA-512  1.0 MiB / 1.0 MiB  99%  1.0 MiB/s  0:01 left"},
      {"no time spent in the pass yet: no rate",
       {2, 6, "CRC-32", 0, kMiB, 0, 1500},
       "pass 2/6 CRC-32  0 B / 1.0 MiB  0%  0:08 left"},
      {"terabytes and more than an hour left",
       {1, 6, "Adler-32", 109951162778, 2 * kTiB, 100000, 100000},
       "pass 1/6 Adler-32  102.4 GiB / 2.0 TiB  5%  1.0 GiB/s  3:18:20 left"},
      {"a file that grew while read: all of it, nothing left",
       {6, 6, "SHA-512", 2000, 1000, 1000, 6000},
       "pass 6/6 SHA-512  2.0 KiB / 1000 B  100%  2.0 KiB/s  0:00 left"},
      {"nothing read yet in all: no time left to tell",
       {1, 6, "Adler-32", 0, 0, 5, 5},
       "pass 1/6 Adler-32  0 B / 0 B  100%  0 B/s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_status_line(c.figures), c.line);
  }
}

// A clock the test moves by hand, counting how often it is read.
int64 fake_now = 0;
int32 fake_reads = 0;
int64 fake_clock() {
  ++fake_reads;
  return fake_now;
}

// The terminal and the other standard stream share one pipe, so that the order of what
// reaches "the screen" can be read back.
struct Screen {
  // The streams do not close the descriptor when destroyed, because the pipe owns it and both
  // streams share it. Unsynced streams flush on newline instead, matching a redirected stream.
  Screen(bool sync = true, bool virtual_terminal = true) {
    fake_now = 0;
    fake_reads = 0;
    terminal = std::make_unique<IO::FileDescriptor>(pipe.write_fd);
    other = std::make_unique<IO::FileDescriptor>(pipe.write_fd);
    for (IO::FileDescriptor* stream : {terminal.get(), other.get()}) {
      stream->close_on_destroy = false;
      stream->sync = sync;
      stream->flush_on_newline = !sync;
      stream->virtual_terminal = virtual_terminal;
    }
  }
  test::Pipe pipe;
  std::unique_ptr<IO::FileDescriptor> terminal;
  std::unique_ptr<IO::FileDescriptor> other;
};

// A carriage return and then the ANSI erase-to-end-of-line sequence: the bytes that take the
// status line away.
constexpr char kErase[] = "\r\x1b[K";

// A draw goes back to the start of the line, writes the "pass " text, and ends by erasing whatever
// an older, longer line left behind.
bool is_status_draw(const std::string& text) {
  return text.size() > 4 && text.front() == '\r' && text.compare(1, 5, "pass ") == 0 &&
         text.substr(text.size() - 3) == "\x1b[K";
}

TEST(Progress, QuietForASecondThenAtMostTenTimesASecond) {
  struct Step {
    int64 now;
    bool drawn;
  };
  // Nothing is drawn at 1000 ms, only after it. Later draws need at least 100 ms since the last
  // one: 1100 is 99 ms after 1001 and skipped, while 1101 is exactly 100 ms after it and drawn.
  const std::vector<Step> steps = {
      {500, false},  {1000, false}, {1001, true},  {1050, false},
      {1100, false}, {1101, true},  {1150, false}, {5000, true},
  };
  Screen screen;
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

TEST(Progress, DrawsTheFiguresOfTheRun) {
  Screen screen;
  Progress progress(*screen.terminal, *screen.other, 6, fake_clock);
  progress.begin_pass(1, "Adler-32");
  progress.set_size(1 << 20);
  // Three advances give 98304 bytes, 96.0 KiB. Over 1001 ms that is 95.9 KiB/s, and 9.375% is
  // shown as 9%. The 6193152 bytes left of six passes take about 63.06 s, shown as 1:04.
  for (int64 now : {300, 700, 1001}) {
    fake_now = now;
    progress.advance(32768);
  }
  EXPECT_EQ(screen.pipe.drain(),
            "\rpass 1/6 Adler-32  96.0 KiB / 1.0 MiB  9%  95.9 KiB/s  1:04 left\x1b[K");
}

TEST(Progress, ClockReadOncePerReadOfInput) {
  Screen screen;
  Progress progress(*screen.terminal, *screen.other, 6, fake_clock);
  // Construction and begin_pass read the clock once each, and every advance reads it once more,
  // giving 2 plus 10.
  EXPECT_EQ(fake_reads, 1);  // the start of the run
  progress.begin_pass(1, "Adler-32");
  EXPECT_EQ(fake_reads, 2);  // the start of the pass
  for (int i = 0; i < 10; ++i) {
    fake_now += 300;
    progress.advance(32768);
  }
  EXPECT_EQ(fake_reads, 12);
}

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
      Progress progress(*screen.terminal, *screen.other, 6, fake_clock);
      progress.begin_pass(2, "CRC-32");
      fake_now = 2000;
      progress.advance(32768);
      ASSERT_TRUE(is_status_draw(screen.pipe.drain()));

      // The erase must come first whichever of the two streams is written to. Only the first write
      // after a draw erases, because the line is already gone.
      IO::FileDescriptor& stream = c.on_terminal ? *screen.terminal : *screen.other;
      stream.write(Slice::of("text"));
      EXPECT_EQ(screen.pipe.drain(), std::string(kErase) + "text");
      stream.write(Slice::of("more"));
      EXPECT_EQ(screen.pipe.drain(), "more") << "erased once only";

      fake_now = 3000;
      progress.advance(32768);
      ASSERT_TRUE(is_status_draw(screen.pipe.drain()));
    }
    // Leaving the scope destroys the Progress, which erases the line and detaches it from both
    // streams.
    EXPECT_EQ(screen.pipe.drain(), kErase) << "the end of the run takes the line away";
    EXPECT_EQ(screen.terminal->transient_line, nullptr);
    EXPECT_EQ(screen.other->transient_line, nullptr);
  }
}

TEST(Progress, ARunThatEndsWithinASecondLeavesNoTrace) {
  Screen screen;
  {
    Progress progress(*screen.terminal, *screen.other, 6, fake_clock);
    progress.begin_pass(1, "Adler-32");
    // 1000 ms is not past the quiet second, so nothing is drawn, nothing needs erasing before
    // "line", and nothing is left to erase at the end.
    fake_now = 1000;
    progress.advance(100);
    screen.other->write(Slice::of("line"));
  }
  EXPECT_EQ(screen.pipe.drain(), "line");
}

TEST(Progress, StaysAwayFromStreamsThatCannotTakeALineBack) {
  struct Case {
    const char* name;
    bool sync;
    bool virtual_terminal;
  };
  for (const Case& c : {Case{"redirected to a file or pipe", false, false},
                        Case{"a console that shows escape sequences as text", true, false}}) {
    SCOPED_TRACE(c.name);
    // Such a Progress stays inactive from the start. It registers no transient line and never
    // reads the clock, even when a minute passes.
    Screen screen(c.sync, c.virtual_terminal);
    {
      Progress progress(*screen.terminal, *screen.other, 6, fake_clock);
      EXPECT_FALSE(progress.active());
      EXPECT_EQ(screen.terminal->transient_line, nullptr);
      EXPECT_EQ(screen.other->transient_line, nullptr);
      progress.begin_pass(1, "Adler-32");
      fake_now = 60000;
      progress.advance(32768);
    }
    EXPECT_EQ(fake_reads, 0) << "not even the clock is read";
    EXPECT_EQ(screen.pipe.drain(), "");
  }
}

TEST(Progress, ATerminalThatFailsSwitchesTheStatusOffWithoutFailingTheRun) {
  Screen screen;
  Progress progress(*screen.terminal, *screen.other, 6, fake_clock);
  progress.begin_pass(1, "Adler-32");
  // Closing the pipe's write end makes the draw fail, and that failure must not reach the caller
  // of advance.
  screen.pipe.close_write_end();  // every write now fails: the descriptor is gone
  fake_now = 2000;
  EXPECT_NO_THROW(progress.advance(32768));
  EXPECT_FALSE(progress.active());
  // Once off, advance does not even read the clock, so the count taken here must stay the same.
  const int32 reads = fake_reads;
  fake_now = 3000;
  progress.advance(32768);
  EXPECT_EQ(fake_reads, reads) << "off for the rest of the run";
}

}  // namespace
