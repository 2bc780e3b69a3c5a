#pragma once

#include "base/types.h"
#include "io/file_descriptor.h"

// A line of status on the terminal, and what the two status lines built on it share: sixsum's
// pass line (sixsum/pass_status.h) and the job line of the companions (jobs/job_status.h).

// A count of bytes as the status lines show it: "512 B", "1.2 GiB".
String format_bytes(double bytes);
// A time as the status lines show it: "0:17", "1:02:03".
String format_duration(int64 seconds);
// Milliseconds, rounded up to a whole one: a run not quite done never shows 0:00.
int64 rounded_up_milliseconds(double milliseconds);

// The time left to show, given the new estimate and what was shown since milliseconds ago
// (-1: nothing yet in this pass): the shown figure counted down, unless the estimate is
// lower, or more than twice as high (the run has truly slowed).
int64 steady_milliseconds_left(int64 estimate, int64 last_shown, int64 since);

// The line cut to at most room characters. Whole fields (the parts between two spaces) go
// from the right, but the time left, which is what a user waits for, goes last; when not
// even one field fits, it is cut at a space within it. Empty when nothing fits.
String fit_status_line(const String& line, int32 room);

// A line of status drawn on the terminal of standard error and redrawn in place: what sixsum's
// pass line and the job line of the companions share. It knows nothing of the figures; its
// owner builds the text and asks it to draw when due().
//
// It is only ever drawn on a console that interprets escape sequences, so a redirected
// standard error carries exactly the bytes it would carry without it. Nothing is drawn until
// it has lasted more than a second, and then at most every 100 ms. Before any other byte
// reaches either standard stream, and when the object goes, the line is erased (carriage
// return and erase-line), so the terminal ends up as if it had never been there.
//
// A failure to draw or erase switches the status off for good instead of failing the run.
//
// The terminal's width is read before every draw and erase; the line is cut to it with
// fit_status_line. A terminal narrowed under a shown line rewraps it over several rows (most
// do), so those rows are taken back too. While the line is shown, an interrupt handler holds
// what erases it (see platform/interrupt.h), so Ctrl-C leaves no status behind either.
//
// Not thread-safe: draw() and every write to the two streams come from one thread.
class StatusDrawer final : public IO::TransientLine {
 public:
  using Clock = int64 (*)();
  static constexpr int64 kQuietMilliseconds = 1000;
  static constexpr int64 kRedrawMilliseconds = 100;

  // terminal: where the line is drawn. other: the other standard stream, whose writes must
  // not land on the line either. The clock is read once here, for the start, and never
  // when there is nothing to draw on.
  StatusDrawer(IO::FileDescriptor& terminal, IO::FileDescriptor& other, Clock clock);
  ~StatusDrawer();
  StatusDrawer(const StatusDrawer&) = delete;
  StatusDrawer& operator=(const StatusDrawer&) = delete;

  // False when there is nothing to draw on (or drawing failed).
  bool active() const { return active_; }
  // The clock's reading when the drawer began.
  int64 start() const { return start_; }
  // Whether a line drawn at now would be shown: the quiet time is over and the last draw is
  // old enough.
  bool due(int64 now) const { return active_ && now >= due_; }

  // Shows line (plain text, fields apart by two spaces, see fit_status_line) in place of the
  // one shown. Only when due(now); nothing once an interrupt is under way.
  void draw(const String& line, int64 now);

  void erase() noexcept override;

 private:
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
  bool active_ = false;
  bool shown_ = false;
  int32 shown_length_ = 0;  // characters of the line on screen
  int64 start_ = 0;
  int64 due_ = 0;
};
