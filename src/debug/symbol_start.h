#pragma once

#include "debug/symbol_lookup.h"

// The symbol handler's one start, during start-up or at the first need. A start that fails
// is reported once on the direct path, with its frames; the run goes on without symbols and
// its status is its own.
void load_symbols_at_start_up(SymbolLoader& loader = symbol_loader());
void load_symbols_on_demand(SymbolLoader& loader = symbol_loader());
