/*
 * Makes the loader's start-up or on-demand attempt and, only when that call made an attempt that
 * failed, reports the failure on the direct path instead of raising.
 */
#include "debug/symbol_start.h"

#include "debug/direct_report.h"

namespace {

void report_failed_start(const std::optional<RuntimeError>& failure) {
  if (failure) report_direct("Unable to load debug information", *failure);
}

}  // namespace

void load_symbols_at_start_up(SymbolLoader& loader) {
  report_failed_start(loader.load_at_start_up());
}

void load_symbols_on_demand(SymbolLoader& loader) {
  report_failed_start(loader.load_on_demand());
}
