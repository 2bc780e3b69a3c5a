#pragma once

#include <atomic>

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

// What the job status line of the companions tells at one moment of a job of many files.
struct JobFigures {
  int64 files_done;    // files finished, whatever their outcome
  int64 files_total;   // files in the job, or -1 when not known
  int64 bytes_done;    // bytes read so far, of finished files and of files under way
  int64 bytes_total;   // bytes of all the job's files, or -1 when not known
  int64 milliseconds;  // time since the job began
};

// The job line for these figures, plain text without control characters:
//   312/5000 files  1.2 GiB / 4.0 GiB  409.6 MiB/s  0:17 left
//   312 files  1.2 GiB  409.6 MiB/s                  (no totals: a list from a pipe)
// Each total is shown only when known. The rate is of the whole job so far, shown once any
// time has passed; the time left as given, -1 for none. The one-argument form shows the
// estimate. Cut by fit_status_line, the rate goes first, then the bytes, then the files;
// the time left goes last.
String format_job_line(const JobFigures& figures, int64 milliseconds_left);
String format_job_line(const JobFigures& figures);

// What the rest of the job should take at the pace it has kept so far, or -1 when that
// cannot be told (no total known, nothing done). The work of a job is its bytes plus, for
// each file, kJobFileBytes: on many small files the opening of each costs more than its
// reading. Only the measures whose total is known count.
constexpr int64 kJobFileBytes = 16 * 1024;
int64 estimate_job_milliseconds_left(const JobFigures& figures);

// The status line of a job of many files (sixsum-list, sixsum-check), drawn by a StatusDrawer
// with all its manners (quiet first second, 100 ms pacing, erased before other output and
// on interrupt, nothing when standard error is not a terminal).
//
// Threads: the counts are atomic. advance(), file_done(), set_totals() and add_total() may
// be called from any thread at any time (the workers of a parallel runner, a thread reading
// a list ahead). tick(), erase() and the destructor belong to one thread: the one that
// writes the job's output and reports, so that the line is never drawn in the middle of
// one of its writes. The output thread calls tick() whenever it is free, and at least every
// 100 ms while it waits for a worker, or the line stands still.
//
// Totals: a job that learns them first (a walk, a list read ahead) gives them with
// set_totals(); a job that learns them while it goes adds them with add_total() (the time
// left is then too low until all is known). A job that never learns them (a list from a
// pipe) shows counts with no total and no time left.
class JobProgress final {
 public:
  using Clock = StatusDrawer::Clock;

  // terminal, other, clock: as for StatusDrawer; the job begins now.
  JobProgress(IO::FileDescriptor& terminal, IO::FileDescriptor& other, Clock clock);
  JobProgress(const JobProgress&) = delete;
  JobProgress& operator=(const JobProgress&) = delete;

  // False when there is nothing to draw on (or drawing failed). Output thread only.
  bool active() const { return drawer_.active(); }

  // The job's totals; -1 for one not known.
  void set_totals(int64 files, int64 bytes) {
    files_total_.store(files, std::memory_order_relaxed);
    bytes_total_.store(bytes, std::memory_order_relaxed);
  }
  // More of the job learnt: files and bytes added to the totals, an unknown total counted
  // as 0 (it becomes known). A negative argument leaves that total as it is.
  void add_total(int64 files, int64 bytes) {
    add_known(files_total_, files);
    add_known(bytes_total_, bytes);
  }
  // One file of the job is finished (listed, checked or failed).
  void file_done() { files_done_.fetch_add(1, std::memory_order_relaxed); }
  // count more bytes of the job have been read.
  void advance(int64 count) { bytes_done_.fetch_add(count, std::memory_order_relaxed); }

  // Draws the line when it is due. Reads the clock once, and not at all when inactive.
  void tick() {
    if (!drawer_.active()) return;
    const int64 now = clock_();
    if (drawer_.due(now)) redraw(now);
  }

  // The figures as they stand at now.
  JobFigures figures(int64 now) const;

  // Takes the line off the terminal now.
  void erase() noexcept { drawer_.erase(); }

 private:
  static void add_known(std::atomic<int64>& total, int64 count) {
    if (count < 0) return;
    int64 seen = total.load(std::memory_order_relaxed);
    while (!total.compare_exchange_weak(seen, (seen < 0 ? 0 : seen) + count,
                                        std::memory_order_relaxed)) {
    }
  }
  void redraw(int64 now);

  const Clock clock_;
  StatusDrawer drawer_;
  std::atomic<int64> files_done_{0};
  std::atomic<int64> files_total_{-1};
  std::atomic<int64> bytes_done_{0};
  std::atomic<int64> bytes_total_{-1};
  int64 shown_left_ = -1;  // the time left last shown, -1 for none
  int64 shown_left_at_ = 0;
};
