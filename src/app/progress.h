#pragma once

#include "base/types.h"
#include "io/file_descriptor.h"

// What the status line tells at one moment of a run.
struct StatusFigures {
  int32 pass;               // 1 to passes
  int32 passes;             // how many passes the run makes in all
  const char* algorithm;    // the name people know the checksum by: "SHA-256"
  int64 done;               // bytes read in this pass so far
  int64 size;               // the file's size in bytes, or -1 when it has none
  int64 pass_milliseconds;  // time spent in this pass so far
  int64 run_milliseconds;   // time since the run began
  // How long each pass takes per byte, relative to the others (one entry per pass), or null
  // when they are taken as alike.
  const int32* pass_costs;
};

// The status line for these figures, plain text without control characters:
//   pass 3/6 MD5  42%  1.2 GiB / 4.0 GiB  409.6 MiB/s  0:17 left
//   pass 1/6 Adler-32  12.0 MiB  3.2 MiB/s            (a file without a size)
//
// The share and the time left are of the whole run, each pass weighted by its cost: a slow
// pass is expected to be slow, so neither jumps when one begins. The bytes and the speed
// are of this pass. milliseconds_left: what to show as the time left, -1 for nothing; the
// one-argument form shows the estimate.
String format_status_line(const StatusFigures& figures, int64 milliseconds_left);
String format_status_line(const StatusFigures& figures);

// What the rest of the run should take at the pace it has kept so far, or -1 when that
// cannot be told yet (no size, nothing done).
int64 estimate_milliseconds_left(const StatusFigures& figures);

// The time left to show, given the new estimate and what was shown since milliseconds ago
// (-1: nothing yet in this pass): the shown figure counted down, unless the estimate is
// lower, or more than twice as high (the run has truly slowed).
int64 steady_milliseconds_left(int64 estimate, int64 last_shown, int64 since);

// The line cut to at most room characters. Whole fields (the parts between two spaces) go
// from the right, but the time left, which is what a user waits for, goes last; when not
// even one field fits, it is cut at a space within it. Empty when nothing fits.
String fit_status_line(const String& line, int32 room);

// A status line for long runs, drawn on the terminal of standard error and redrawn in place.
//
// It is only ever drawn on a console that interprets escape sequences, so a redirected
// standard error carries exactly the bytes it would carry without it. Nothing is drawn until
// the run has lasted more than a second, and then at most every 100 ms. Before any other
// byte reaches either standard stream, and when the object goes, the line is erased (carriage
// return and erase-line), so the terminal ends up as if it had never been there.
//
// The clock is read once per advance() (one per read of input) and the line is built only
// when it is due. A failure to draw or erase switches the status off for the rest of the run
// instead of failing it.
//
// The terminal's width is read before every draw and erase. A terminal narrowed under a
// shown line rewraps it over several rows (most do), so those rows are taken back too.
// While the line is shown, an interrupt handler holds what erases it (see
// platform/interrupt.h), so Ctrl-C leaves no status behind either.
class Progress final : public IO::TransientLine {
 public:
  using Clock = int64 (*)();
  static constexpr int64 kQuietMilliseconds = 1000;
  static constexpr int64 kRedrawMilliseconds = 100;

  // terminal: where the line is drawn. other: the other standard stream, whose writes must
  // not land on the line either.
  // pass_costs: as in StatusFigures, or null.
  Progress(IO::FileDescriptor& terminal, IO::FileDescriptor& other, int32 passes, Clock clock,
           const int32* pass_costs = nullptr);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // False when there is nothing to draw on (or drawing failed): the run need not report.
  bool active() const { return active_; }

  // A pass begins; its file's size is not known yet.
  void begin_pass(int32 pass, const char* algorithm);
  // The size of the file this pass reads, or -1 when it has none.
  void set_size(int64 size) { size_ = size; }

  // count more bytes of this pass have been read.
  void advance(int32 count) {
    if (!active_) return;
    done_ += count;
    const int64 now = clock_();
    if (now >= due_) redraw(now);
  }

  void erase() noexcept override;

 private:
  void redraw(int64 now);
  // Writes straight to the terminal; on failure the status goes off for good.
  void write_to_terminal(Slice text) noexcept;
  // Into text (room for kTakeBackMax bytes): the bytes that put the cursor at the start of
  // the shown line and clear it, at the terminal's width now. Returns their count.
  int32 take_back(char* text, int32 columns) const noexcept;
  // Rows above the cursor that the shown line takes at this width: none unless the terminal
  // was narrowed under it and rewrapped it.
  int32 rows_above(int32 columns) const noexcept;
  static constexpr int32 kTakeBackMax = 24;

  IO::FileDescriptor& terminal_;
  IO::FileDescriptor& other_;
  const int32 passes_;
  const Clock clock_;
  const int32* const pass_costs_;
  bool active_ = false;
  bool shown_ = false;
  int32 shown_length_ = 0;  // characters of the line on screen
  int64 run_start_ = 0;
  int64 due_ = 0;
  int32 pass_ = 0;
  const char* algorithm_ = "";
  int64 pass_start_ = 0;
  int64 done_ = 0;
  int64 size_ = -1;
  int64 shown_left_ = -1;  // the time left last shown in this pass, -1 for none
  int64 shown_left_at_ = 0;
};
