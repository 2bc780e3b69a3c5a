/*
 * Builds the job status line and paces the time left it shows. format_job_line joins fields two
 * spaces apart so that fit_status_line can drop whole ones. estimate_job_milliseconds_left weighs
 * files and bytes into one measure of work. JobProgress::redraw, which tick() reaches on the
 * output thread once the drawer is due, snapshots the atomic counts, steadies the estimate against
 * the figure last shown, and hands the text to the StatusDrawer.
 */
#include "jobs/job_status.h"

#include "platform/interrupt.h"

String format_job_line(const JobFigures& f) {
  return format_job_line(f, estimate_job_milliseconds_left(f));
}

String format_job_line(const JobFigures& f, int64 milliseconds_left) {
  String line = std::to_string(f.files_done);
  if (f.files_total >= 0) line += "/" + std::to_string(f.files_total);
  line += " files  " + format_bytes(static_cast<double>(f.bytes_done));
  if (f.bytes_total >= 0) line += " / " + format_bytes(static_cast<double>(f.bytes_total));
  if (f.milliseconds > 0) {
    line += "  " + format_bytes(static_cast<double>(f.bytes_done) * 1000 / f.milliseconds) + "/s";
  }
  if (milliseconds_left >= 0) {
    // Rounds up to whole seconds: 1001 ms left gives (1001 + 999) / 1000 = 2, so any time left
    // shows at least 0:01.
    const int64 whole_seconds = (milliseconds_left + 999) / 1000;
    line += "  " + format_duration(whole_seconds) + " left";
  }
  return line;
}

int64 estimate_job_milliseconds_left(const JobFigures& f) {
  double done_work = 0;
  double left_work = 0;
  bool known = false;
  const auto count = [&](int64 done, int64 total, double weight) {
    if (total < 0) return;
    known = true;
    done_work += weight * static_cast<double>(done);
    // More done than the total said (a file grew, a total learnt late): nothing left of it.
    if (done < total) left_work += weight * static_cast<double>(total - done);
  };
  count(f.files_done, f.files_total, static_cast<double>(kJobFileBytes));
  count(f.bytes_done, f.bytes_total, 1.0);
  // Worked example: 100 of 1000 files with no byte total, after 10000 ms. done_work is 100 × 16384
  // and left_work is 900 × 16384, so the estimate is 10000 × 900 / 100 = 90000 ms.
  if (!known || done_work <= 0 || f.milliseconds <= 0) return -1;
  return rounded_up_milliseconds(static_cast<double>(f.milliseconds) * left_work / done_work);
}

JobProgress::JobProgress(IO::FileDescriptor& terminal, IO::FileDescriptor& other, Clock clock)
    : clock_(clock), drawer_(terminal, other, clock) {}

JobFigures JobProgress::figures(int64 now) const {
  return JobFigures{files_done_.load(std::memory_order_relaxed),
                    files_total_.load(std::memory_order_relaxed),
                    bytes_done_.load(std::memory_order_relaxed),
                    bytes_total_.load(std::memory_order_relaxed), now - drawer_.start()};
}

void JobProgress::redraw(int64 now) {
  // Returning early also leaves shown_left_ and shown_left_at_ as they were.
  if (platform::interrupt_under_way()) return;
  const JobFigures shown = figures(now);
  // On the first redraw shown_left_ is -1, which steady_milliseconds_left reads as nothing shown
  // yet in this pass.
  shown_left_ = steady_milliseconds_left(estimate_job_milliseconds_left(shown), shown_left_,
                                         now - shown_left_at_);
  shown_left_at_ = now;
  drawer_.draw(format_job_line(shown, shown_left_), now);
}
