#include "main/progress.h"

#include <cstdio>

namespace {

// Carriage return, then erase from the cursor to the end of the line.
constexpr char kEraseLine[] = "\r\x1b[K";
// The length of the erase sequence alone.
constexpr int32 kEraseToEnd = 3;

String format_bytes(double bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    return text;
  }
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  constexpr int kLastUnit = sizeof kUnits / sizeof kUnits[0] - 1;
  double value = bytes / 1024;
  int unit = 0;
  // Move up before the one decimal would round to 1024.0.
  while (value >= 1023.95 && unit < kLastUnit) {
    value /= 1024;
    ++unit;
  }
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

String format_duration(int64 seconds) {
  char text[32];
  const long long hours = seconds / 3600;
  const int minutes = static_cast<int>(seconds / 60 % 60);
  const int rest = static_cast<int>(seconds % 60);
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", hours, minutes, rest);
  } else {
    std::snprintf(text, sizeof text, "%d:%02d", minutes, rest);
  }
  return text;
}

}  // namespace

String format_status_line(const StatusFigures& f) {
  String line = "pass " + std::to_string(f.pass) + "/" + std::to_string(f.passes) + " " +
                f.algorithm + "  " + format_bytes(static_cast<double>(f.done));
  const bool sized = f.size >= 0;
  if (sized) {
    // A file that grew while it was read never shows more than all of it.
    const int64 percent = f.done >= f.size ? 100 : f.done * 100 / f.size;
    line +=
        " / " + format_bytes(static_cast<double>(f.size)) + "  " + std::to_string(percent) + "%";
  }
  if (f.pass_milliseconds > 0) {
    line += "  " + format_bytes(static_cast<double>(f.done) * 1000 / f.pass_milliseconds) + "/s";
  }
  // The whole run's remaining time at the pace of the run so far; the passes differ in
  // speed, so this is an estimate that firms up as passes complete.
  const double done_in_all = static_cast<double>(f.pass - 1) * f.size + f.done;
  if (sized && done_in_all > 0 && f.run_milliseconds > 0) {
    const double left = static_cast<double>(f.passes) * f.size - done_in_all;
    const double left_ms = left > 0 ? f.run_milliseconds * left / done_in_all : 0;
    // Whole seconds, rounded up; done by hand, since std::ceil would bring the maths library
    // in as one more shared library to load at every start.
    const double seconds = left_ms / 1000;
    int64 whole_seconds = static_cast<int64>(seconds);
    if (static_cast<double>(whole_seconds) < seconds) ++whole_seconds;
    line += "  " + format_duration(whole_seconds) + " left";
  }
  return line;
}

Progress::Progress(IO::FileDescriptor& terminal, IO::FileDescriptor& other, int32 passes,
                   Clock clock)
    : terminal_(terminal), other_(other), passes_(passes), clock_(clock) {
  // Only a console that interprets escape sequences can have a line taken back; anywhere
  // else the status stays away entirely, and the clock is never read.
  active_ = terminal.sync && terminal.virtual_terminal && !terminal.closed;
  if (!active_) return;
  terminal_.transient_line = this;
  other_.transient_line = this;
  run_start_ = clock_();
  due_ = run_start_ + kQuietMilliseconds + 1;
}

Progress::~Progress() {
  erase();
  if (terminal_.transient_line == this) terminal_.transient_line = nullptr;
  if (other_.transient_line == this) other_.transient_line = nullptr;
}

void Progress::begin_pass(int32 pass, const char* algorithm) {
  if (!active_) return;
  pass_ = pass;
  algorithm_ = algorithm;
  done_ = 0;
  size_ = -1;
  pass_start_ = clock_();
}

void Progress::redraw(int64 now) {
  const StatusFigures figures{pass_, passes_,           algorithm_,      done_,
                              size_, now - pass_start_, now - run_start_};
  String line = format_status_line(figures);
  // A line as wide as the terminal would wrap, and a carriage return only goes back to the
  // start of its last row. Room is left for the erase sequence as well, which Wine's console
  // counts as three characters of text, and for the last column.
  const int32 columns = terminal_.columns();
  const size_t room = columns > kEraseToEnd ? static_cast<size_t>(columns - kEraseToEnd) - 1 : 1;
  if (columns > 0 && line.size() > room) line.resize(room);
  // The line starts at the left edge and clears what an earlier, longer one left behind.
  const String text = "\r" + line + "\x1b[K";
  write_to_terminal(Slice::of(text));
  if (!active_) return;
  shown_ = true;
  due_ = now + kRedrawMilliseconds;
}

void Progress::erase() noexcept {
  if (!shown_) return;
  write_to_terminal(
      Slice::read_only(reinterpret_cast<const uint8*>(kEraseLine), sizeof kEraseLine - 1));
}

void Progress::write_to_terminal(Slice text) noexcept {
  // Cleared first: the write passes through the terminal's own erase hook, which must then
  // have nothing to do.
  shown_ = false;
  try {
    terminal_.write(text);
  } catch (...) {
    // A status line is no reason to fail a run; whatever is wrong with the terminal, the
    // next real write meets it again and reports it.
    active_ = false;
  }
}
