#pragma once

#include <atomic>

#include "base/types.h"
#include "io/file_descriptor.h"
#include "io/status_line.h"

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
