#include "io/status_line.h"

#include <cstdio>
#include <vector>

#include "platform/interrupt.h"

namespace {

// Carriage return, then erase from the cursor to the end of the line.
constexpr char kEraseLine[] = "\r\x1b[K";
// The length of the erase sequence alone.
constexpr int32 kEraseToEnd = 3;

}  // namespace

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

int64 rounded_up_milliseconds(double milliseconds) {
  // By hand: std::ceil would bring the maths library in as one more shared library to load
  // at every start.
  int64 whole = static_cast<int64>(milliseconds);
  if (static_cast<double>(whole) < milliseconds) ++whole;
  return whole;
}

int64 steady_milliseconds_left(int64 estimate, int64 last_shown, int64 since) {
  if (estimate < 0 || last_shown < 0) return estimate;
  const int64 counted_down = last_shown > since ? last_shown - since : 0;
  // A pace that wobbles (a cold block here, a busy neighbour there) would make the figure
  // jump up and down; it counts down instead. Only a run gone slower than twice what was
  // shown is a cause to show more.
  if (estimate <= counted_down || estimate > 2 * counted_down) return estimate;
  return counted_down;
}

String fit_status_line(const String& line, int32 room) {
  if (room <= 0) return String();
  const size_t limit = static_cast<size_t>(room);
  if (line.size() <= limit) return line;
  std::vector<String> fields;
  for (size_t start = 0;;) {
    const size_t end = line.find("  ", start);
    fields.push_back(line.substr(start, end == String::npos ? String::npos : end - start));
    if (end == String::npos) break;
    start = end + 2;
  }
  // The time left is what a user waits for: it goes last. The others go from the right.
  const bool keep_last = fields.size() > 1 && fields.back().size() >= 5 &&
                         fields.back().compare(fields.back().size() - 5, 5, " left") == 0;
  const auto joined = [&fields] {
    String text;
    for (const String& field : fields) text += (text.empty() ? "" : "  ") + field;
    return text;
  };
  String text = joined();
  while (text.size() > limit && fields.size() > 1) {
    fields.erase(fields.end() - (keep_last ? 2 : 1));
    text = joined();
  }
  if (text.size() <= limit) return text;
  // Not even one field fits: whole words of it.
  const size_t cut = text.rfind(' ', limit);
  if (cut == String::npos) return String();
  return text.substr(0, cut);
}

StatusDrawer::StatusDrawer(IO::FileDescriptor& terminal, IO::FileDescriptor& other, Clock clock)
    : terminal_(terminal), other_(other) {
  // Only a console that interprets escape sequences can have a line taken back; anywhere
  // else the status stays away entirely, and the clock is never read.
  active_ = terminal.write_mode() == IO::WriteMode::sync && terminal.virtual_terminal() &&
            !terminal.closed();
  if (!active_) return;
  terminal_.set_transient_line(this);
  other_.set_transient_line(this);
  start_ = clock();
  due_ = start_ + kQuietMilliseconds + 1;
}

StatusDrawer::~StatusDrawer() {
  erase();
  platform::disarm_interrupt_erase();
  if (terminal_.transient_line() == this) terminal_.set_transient_line(nullptr);
  if (other_.transient_line() == this) other_.set_transient_line(nullptr);
}

void StatusDrawer::draw(const String& full_line, int64 now) {
  if (!due(now)) return;
  // On its way out, the process draws nothing more over what the interrupt erased.
  if (platform::interrupt_under_way()) return;
  // A line as wide as the terminal would wrap, and a carriage return only goes back to the
  // start of its last row. Room is left for the erase sequence as well, which Wine's console
  // counts as three characters of text, and for the last column. The width is read anew
  // each time: the terminal may have been resized since the last draw.
  String line = full_line;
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
  if (const std::optional<platform::Handle> handle =
          platform::usable_handle(terminal_.descriptor())) {
    platform::arm_interrupt_erase(*handle, kEraseLine, sizeof kEraseLine - 1);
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

int32 StatusDrawer::rows_above(int32 columns) const noexcept {
  return columns > 0 && shown_length_ > 0 ? (shown_length_ - 1) / columns : 0;
}

int32 StatusDrawer::take_back(char* text, int32 columns) const noexcept {
  const int32 rows = rows_above(columns);
  if (rows == 0) {
    std::snprintf(text, kTakeBackMax, "%s", kEraseLine);
    return sizeof kEraseLine - 1;
  }
  // To the start of the line's first row, then clear from there to the end of the screen.
  return std::snprintf(text, kTakeBackMax, "\r\x1b[%dA\x1b[J", static_cast<int>(rows));
}

void StatusDrawer::erase() noexcept {
  if (!shown_) return;
  char text[kTakeBackMax];
  const int32 size = take_back(text, terminal_.columns());
  write_to_terminal(Slice::read_only(reinterpret_cast<const uint8*>(text), size));
  platform::disarm_interrupt_erase();
}

void StatusDrawer::write_to_terminal(Slice text) noexcept {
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
