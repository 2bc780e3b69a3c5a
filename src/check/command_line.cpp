/*
 * Reads the -j count that the companion commands share, and reports misuse of a command line along
 * with its --help hint.
 */
#include "check/command_line.h"

#include "app/process_frame.h"
#include "io/standard_streams.h"

std::optional<int32> job_count(const String& text) {
  // Allowing at most four digits keeps value at 9999 or below, so it cannot overflow before the
  // range check.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int32 value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMostJobs) return std::nullopt;
  return value;
}

void usage_failure(const char* program, const String& text) {
  standard_error().write_line(String(program) + ": " + text + "\nTry '" + program +
                              " --help' for more information.");
  set_job_failed();
}
