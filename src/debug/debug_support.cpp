#include "debug/debug_support.h"

#include "debug/direct_report.h"
#include "debug/frame_lines.h"
#include "errors/call_stack.h"

namespace {

void report_failed_start(const std::optional<RuntimeError>& failure) {
  if (failure) report_direct("Unable to load debug information", *failure);
}

}  // namespace

void install_debug_support() {
  set_capture_preparation([] { load_symbols_on_demand(); });
  hide_source_files_of(capture_machinery_code());
}

void load_symbols_at_start_up(SymbolLoader& loader) {
  report_failed_start(loader.load_at_start_up());
}

void load_symbols_on_demand(SymbolLoader& loader) {
  report_failed_start(loader.load_on_demand());
}
