#include "sixsum/pass_status.h"

#include "platform/interrupt.h"

namespace {

// The work of the run in bytes, each weighted by its pass's cost: done so far, and left.
void whole_run_work(const StatusFigures& f, double* done_work, double* left_work) {
  const auto cost = [&f](int32 pass) -> double {
    return f.pass_costs != nullptr ? f.pass_costs[pass - 1] : 1.0;
  };
  const double size = static_cast<double>(f.size);
  const double done_here = static_cast<double>(f.done < f.size ? f.done : f.size);
  *done_work = 0;
  *left_work = 0;
  for (int32 pass = 1; pass < f.pass; ++pass) *done_work += cost(pass) * size;
  *done_work += cost(f.pass) * done_here;
  *left_work += cost(f.pass) * (size - done_here);
  for (int32 pass = f.pass + 1; pass <= f.passes; ++pass) *left_work += cost(pass) * size;
}

}  // namespace

int64 estimate_milliseconds_left(const StatusFigures& f) {
  if (f.size < 0) return -1;
  double done_work = 0;
  double left_work = 0;
  whole_run_work(f, &done_work, &left_work);
  if (done_work <= 0 || f.run_milliseconds <= 0) return -1;
  // What is done so far took the run's time up to now, so what is left takes its share at
  // the same pace: from the first second on, the first pass's pace stands for the machine,
  // the disk and the cache, and the costs for how the passes differ.
  return rounded_up_milliseconds(static_cast<double>(f.run_milliseconds) * left_work / done_work);
}

String format_status_line(const StatusFigures& f) {
  return format_status_line(f, estimate_milliseconds_left(f));
}

String format_status_line(const StatusFigures& f, int64 milliseconds_left) {
  String line =
      "pass " + std::to_string(f.pass) + "/" + std::to_string(f.passes) + " " + f.algorithm;
  const bool sized = f.size >= 0;
  if (sized) {
    double done_work = 0;
    double left_work = 0;
    whole_run_work(f, &done_work, &left_work);
    const double all_work = done_work + left_work;
    // Of the whole run; a file that grew while it was read never shows more than all of it,
    // and the share never rounds up to a 100% not yet reached.
    const int64 percent = all_work <= 0 ? 100 : static_cast<int64>(done_work * 100 / all_work);
    line += "  " + std::to_string(percent) + "%";
  }
  line += "  " + format_bytes(static_cast<double>(f.done));
  if (sized) line += " / " + format_bytes(static_cast<double>(f.size));
  if (f.pass_milliseconds > 0) {
    line += "  " + format_bytes(static_cast<double>(f.done) * 1000 / f.pass_milliseconds) + "/s";
  }
  if (sized && milliseconds_left >= 0) {
    // Whole seconds, rounded up.
    const int64 whole_seconds = (milliseconds_left + 999) / 1000;
    line += "  " + format_duration(whole_seconds) + " left";
  }
  return line;
}

Progress::Progress(IO::FileDescriptor& terminal, IO::FileDescriptor& other, int32 passes,
                   Clock clock, const int32* pass_costs)
    : passes_(passes), clock_(clock), pass_costs_(pass_costs), drawer_(terminal, other, clock) {}

void Progress::begin_pass(int32 pass, const char* algorithm) {
  if (!drawer_.active()) return;
  pass_ = pass;
  algorithm_ = algorithm;
  done_ = 0;
  size_ = -1;
  pass_start_ = clock_();
  // A new pass starts from the estimate: its cost is known, its pace not yet.
  shown_left_ = -1;
}

void Progress::redraw(int64 now) {
  if (platform::interrupt_under_way()) return;
  const StatusFigures figures{
      pass_,      passes_, algorithm_, done_, size_, now - pass_start_, now - drawer_.start(),
      pass_costs_};
  shown_left_ = steady_milliseconds_left(estimate_milliseconds_left(figures), shown_left_,
                                         now - shown_left_at_);
  shown_left_at_ = now;
  drawer_.draw(format_status_line(figures, shown_left_), now);
}
