/*
 * Holds exit handlers in one process-wide vector; at_exit appends and take_exit_handler pops the
 * back, so the last registered comes out first.
 */
#include "base/at_exit.h"

#include <memory>
#include <vector>

namespace {
std::unique_ptr<std::vector<ExitHandler>>& registry() {
  static std::unique_ptr<std::vector<ExitHandler>> handlers;
  return handlers;
}
}  // namespace

void at_exit(ExitHandler handler) {
  auto& handlers = registry();
  // Made on first registration; before that, taking finds null and returns false.
  if (!handlers) handlers = std::make_unique<std::vector<ExitHandler>>();
  handlers->push_back(std::move(handler));
}

bool take_exit_handler(ExitHandler& handler) {
  auto& handlers = registry();
  if (!handlers || handlers->empty()) return false;
  handler = std::move(handlers->back());
  handlers->pop_back();
  return true;
}
