#pragma once

#include <optional>

#include "base/types.h"
#include "errors/errors.h"
#include "platform/symbols.h"

// The symbol handler, started at most once per process: during start-up when
// VORLAN_LOAD_DEBUG_INFO is "1", never when it is "0", otherwise the first time a call stack
// is captured or walked. A failed start is handed back to the caller, which reports it (with
// the failure's frames, which the look-ups below make); everything carries on without
// symbols.
class SymbolLoader {
 public:
  // Starts the platform's symbol handler with a search path.
  using Initializer = platform::Result<void> (*)(const std::optional<String>& search_path);

  explicit SymbolLoader(Initializer initializer) : initializer_(initializer) {}

  // Starts the symbol handler with the executable's directory as search path; raises
  // RuntimeError when it cannot be started.
  void load();

  // The one attempt, unless made already (or, on demand, unless the setting is "0"). Gives
  // the failure of an attempt made by this call, if it failed.
  std::optional<RuntimeError> load_on_demand();
  std::optional<RuntimeError> load_at_start_up();

  bool attempted() const { return attempted_; }

 private:
  std::optional<RuntimeError> attempt();

  Initializer initializer_;
  bool attempted_ = false;
};

// The process's symbol loader.
SymbolLoader& symbol_loader();

// The look-ups below start nothing themselves: the symbol handler is started before the
// first of them, at the first stack taken (see install_debug_support) or by the crash report.

// The source file and line of an address. Without line information the file text is the
// module's path, " +" and the offset in it (line 0), or "??" when no module is known.
using SourceLocation = platform::SourceLine;
SourceLocation decode_source_line(uint64 address);

// The function containing an address and the address's distance from its start.
using DecodedSymbol = platform::SymbolName;
std::optional<DecodedSymbol> decode_symbol(uint64 address);

// The image file of the module holding an address, and the address's offset in it.
using DecodedModule = platform::ModuleOffset;
std::optional<DecodedModule> decode_module(uint64 address);
