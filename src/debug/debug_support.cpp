/*
 * Puts the debug layer in place at start-up: the crash and invalid-parameter reporters, the hook
 * that loads symbols before a stack is captured, the hiding of the capture machinery's own frames,
 * and, when asked, the start-up directory and the symbol handler's early start.
 */
#include "debug/debug_support.h"

#include "debug/crash_report.h"
#include "debug/frame_lines.h"
#include "debug/symbol_start.h"
#include "errors/call_stack.h"
#include "errors/os_errors.h"
#include "platform/crash.h"
#include "platform/error_codes.h"
#include "platform/process.h"

namespace {

// A directory that no longer exists leaves frame paths as they are.
void take_startup_directory() {
  const platform::Result<String> current = platform::current_directory();
  if (current.ok()) {
    set_startup_directory(current.value());
    return;
  }
  // A current directory that has gone leaves the start-up directory unset; any other failure is
  // raised as a file error on ".".
  if (platform::condition_of(current.code()) == platform::OsCondition::not_found) return;
  raise(std::move(*file_error("GetCurrentDirectoryW", current.code(), ".")));
}

}  // namespace

void install_debug_support(const DebugSupportOptions& options) {
  if (options.crash_reporters) {
    platform::install_crash_handler(crash_handler);
    // The handler is installed before the stack it reports on is reserved.
    platform::reserve_crash_stack(options.crash_stack_reserve);
  }
  if (options.invalid_parameter_reporter) {
    platform::install_invalid_parameter_handler(invalid_parameter_handler);
  }
  // Every stack captured first starts the symbol handler through this hook.
  set_capture_preparation([] { load_symbols_on_demand(); });
  hide_source_files_of(capture_machinery_code());
  if (options.take_startup_directory) take_startup_directory();
  if (options.load_symbols_at_start_up) load_symbols_at_start_up();
}
