#pragma once

#include "base/types.h"
#include "io/file_descriptor.h"
#include "io/status_line.h"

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

// The status line of sixsum's run: the pass, the bytes of it read and the time left of the
// whole run, drawn by a StatusDrawer.
//
// The clock is read once per advance() (one per read of input) and the line is built only
// when it is due.
class Progress final {
 public:
  using Clock = StatusDrawer::Clock;
  static constexpr int64 kQuietMilliseconds = StatusDrawer::kQuietMilliseconds;
  static constexpr int64 kRedrawMilliseconds = StatusDrawer::kRedrawMilliseconds;

  // terminal, other: as for StatusDrawer. pass_costs: as in StatusFigures, or null.
  Progress(IO::FileDescriptor& terminal, IO::FileDescriptor& other, int32 passes, Clock clock,
           const int32* pass_costs = nullptr);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // False when there is nothing to draw on (or drawing failed): the run need not report.
  bool active() const { return drawer_.active(); }

  // A pass begins; its file's size is not known yet.
  void begin_pass(int32 pass, const char* algorithm);
  // The size of the file this pass reads, or -1 when it has none.
  void set_size(int64 size) { size_ = size; }

  // count more bytes of this pass have been read.
  void advance(int32 count) {
    if (!drawer_.active()) return;
    done_ += count;
    const int64 now = clock_();
    if (drawer_.due(now)) redraw(now);
  }

  // Takes the line off the terminal now.
  void erase() noexcept { drawer_.erase(); }

 private:
  void redraw(int64 now);

  const int32 passes_;
  const Clock clock_;
  const int32* const pass_costs_;
  StatusDrawer drawer_;
  int32 pass_ = 0;
  const char* algorithm_ = "";
  int64 pass_start_ = 0;
  int64 done_ = 0;
  int64 size_ = -1;
  int64 shown_left_ = -1;  // the time left last shown in this pass, -1 for none
  int64 shown_left_at_ = 0;
};
