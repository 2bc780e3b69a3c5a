#include "app/progress.h"

#include <cstdio>

#include "platform/interrupt.h"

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
  // The work of the run in bytes, each weighted by its pass's cost: what is done so far took
  // the run's time up to now, so what is left takes its share at the same pace. The pace
  // measured covers what the costs do not know: the machine, the disk, the cache.
  const auto cost = [&f](int32 pass) -> double {
    return f.pass_costs != nullptr ? f.pass_costs[pass - 1] : 1.0;
  };
  double done_work = 0;
  double left_work = 0;
  if (sized) {
    const int64 done_here = f.done < f.size ? f.done : f.size;
    for (int32 pass = 1; pass < f.pass; ++pass) done_work += cost(pass) * f.size;
    done_work += cost(f.pass) * done_here;
    left_work += cost(f.pass) * (f.size - done_here);
    for (int32 pass = f.pass + 1; pass <= f.passes; ++pass) left_work += cost(pass) * f.size;
  }
  if (sized && done_work > 0 && f.run_milliseconds > 0) {
    const double left_ms = f.run_milliseconds * left_work / done_work;
    // Whole seconds, rounded up; done by hand, since std::ceil would bring the maths library
    // in as one more shared library to load at every start.
    const double seconds = left_ms / 1000;
    int64 whole_seconds = static_cast<int64>(seconds);
    if (static_cast<double>(whole_seconds) < seconds) ++whole_seconds;
    line += "  " + format_duration(whole_seconds) + " left";
  }
  return line;
}

String fit_status_line(const String& line, int32 room) {
  if (room <= 0) return String();
  const size_t limit = static_cast<size_t>(room);
  if (line.size() <= limit) return line;
  // A separator that starts at limit or before leaves at most limit characters before it.
  size_t cut = line.rfind("  ", limit);
  if (cut == String::npos) cut = line.rfind(' ', limit);
  if (cut == String::npos) return String();
  return line.substr(0, cut);
}

Progress::Progress(IO::FileDescriptor& terminal, IO::FileDescriptor& other, int32 passes,
                   Clock clock, const int32* pass_costs)
    : terminal_(terminal), other_(other), passes_(passes), clock_(clock), pass_costs_(pass_costs) {
  // Only a console that interprets escape sequences can have a line taken back; anywhere
  // else the status stays away entirely, and the clock is never read.
  active_ = terminal.write_mode() == IO::WriteMode::sync && terminal.virtual_terminal() &&
            !terminal.closed();
  if (!active_) return;
  terminal_.set_transient_line(this);
  other_.set_transient_line(this);
  run_start_ = clock_();
  due_ = run_start_ + kQuietMilliseconds + 1;
}

Progress::~Progress() {
  erase();
  platform::disarm_interrupt_erase();
  if (terminal_.transient_line() == this) terminal_.set_transient_line(nullptr);
  if (other_.transient_line() == this) other_.set_transient_line(nullptr);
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
  // On its way out, the process draws nothing more over what the interrupt erased.
  if (platform::interrupt_under_way()) return;
  const StatusFigures figures{pass_, passes_,           algorithm_,       done_,
                              size_, now - pass_start_, now - run_start_, pass_costs_};
  String line = format_status_line(figures);
  // A line as wide as the terminal would wrap, and a carriage return only goes back to the
  // start of its last row. Room is left for the erase sequence as well, which Wine's console
  // counts as three characters of text, and for the last column. The width is read anew
  // each time: the terminal may have been resized since the last draw.
  const int32 columns = terminal_.columns();
  if (columns > 0) {
    line = fit_status_line(line, columns > kEraseToEnd + 1 ? columns - kEraseToEnd - 1 : 1);
  }
  // The line starts at the left edge and clears what an earlier, longer one left behind;
  // rows of it that a narrowed terminal rewrapped are cleared first.
  String text = "\r";
  if (shown_ && rows_above(columns) > 0) {
    char back[kTakeBackMax];
    text = String(back, static_cast<size_t>(take_back(back, columns)));
  }
  text += line + "\x1b[K";
  // Armed before the draw: an interrupt in the middle of it takes back the part drawn.
  const platform::HandleLookup lookup = platform::handle_of(terminal_.descriptor());
  if (lookup.status == platform::HandleStatus::valid) {
    platform::arm_interrupt_erase(lookup.handle, kEraseLine, sizeof kEraseLine - 1);
  }
  write_to_terminal(Slice::of(text));
  if (!active_) {
    platform::disarm_interrupt_erase();
    return;
  }
  shown_ = true;
  shown_length_ = static_cast<int32>(line.size());
  due_ = now + kRedrawMilliseconds;
}

int32 Progress::rows_above(int32 columns) const noexcept {
  return columns > 0 && shown_length_ > 0 ? (shown_length_ - 1) / columns : 0;
}

int32 Progress::take_back(char* text, int32 columns) const noexcept {
  const int32 rows = rows_above(columns);
  if (rows == 0) {
    std::snprintf(text, kTakeBackMax, "%s", kEraseLine);
    return sizeof kEraseLine - 1;
  }
  // To the start of the line's first row, then clear from there to the end of the screen.
  return std::snprintf(text, kTakeBackMax, "\r\x1b[%dA\x1b[J", static_cast<int>(rows));
}

void Progress::erase() noexcept {
  if (!shown_) return;
  char text[kTakeBackMax];
  const int32 size = take_back(text, terminal_.columns());
  write_to_terminal(Slice::read_only(reinterpret_cast<const uint8*>(text), size));
  platform::disarm_interrupt_erase();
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
