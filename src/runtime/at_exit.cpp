/*
 * Keeps one process-wide list of exit handlers and runs them last registered first, reporting a
 * handler's failure and making the status nonzero.
 */
#include "runtime/at_exit.h"

#include <memory>
#include <vector>

#include "runtime/direct_report.h"

namespace {
std::unique_ptr<std::vector<ExitHandler>>& registry() {
  // Made on first registration; with none registered, run_exit_handlers sees null and returns the
  // status unchanged.
  static std::unique_ptr<std::vector<ExitHandler>> handlers;
  return handlers;
}
}  // namespace

void at_exit(ExitHandler handler) {
  auto& handlers = registry();
  if (!handlers) handlers = std::make_unique<std::vector<ExitHandler>>();
  handlers->push_back(std::move(handler));
}

int32 run_exit_handlers(int32 status, const Exception* error) {
  auto& handlers = registry();
  while (handlers && !handlers->empty()) {
    // Taken off before the call, so a handler runs at most once even if it registers more.
    ExitHandler handler = std::move(handlers->back());
    handlers->pop_back();
    try {
      handler(status, error);
    } catch (const Exception& failure) {
      write_direct("Error running at_exit handler: %s\n",
                   {DirectArg(failure.message() ? *failure.message() : String())});
      // Only a zero status becomes 1; an earlier failure status stays.
      if (status == 0) status = 1;
    }
  }
  return status;
}
