#pragma once

#include "debug/symbol_lookup.h"

// The debug layer's part in the layers below it, wired once by start-up (and by any other
// program on these layers, such as the unit tests), before anything can be raised.

// Every stack taken from now on starts the symbol handler first, unless an attempt was made
// already or the setting forbids it, and reports leave out the frames of the machinery that
// takes the stack.
void install_debug_support();

// The symbol handler's one start, during start-up or at the first need. A start that fails
// is reported once on the direct path, with its frames; the run goes on without symbols and
// its status is its own.
void load_symbols_at_start_up(SymbolLoader& loader = symbol_loader());
void load_symbols_on_demand(SymbolLoader& loader = symbol_loader());
