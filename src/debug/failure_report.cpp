/*
 * Writes the error's message, then " (kind)" and a newline, then one "  from " line per frame, and
 * flushes; without a message the first line starts at " (".
 */
#include "debug/failure_report.h"

#include "debug/frame_lines.h"

void write_error_report(const Exception& error, IO::FileDescriptor& stream) {
  if (error.message()) stream.write(Slice::of(*error.message()));
  stream.write(Slice::of(String(" (") + error.kind_name() + ")\n"));
  if (error.call_stack) {
    for (const String& line : frame_lines(*error.call_stack)) {
      stream.write(Slice::of("  from "));
      stream.write_line(line);
    }
  }
  stream.flush();
}
