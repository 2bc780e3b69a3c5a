#pragma once

#include <optional>

#include "base/types.h"
#include "errors/errors.h"
#include "platform/symbols.h"

// The symbol handler, started at most once per process: during start-up when
// VORLAN_LOAD_DEBUG_INFO is "1", never when it is "0", otherwise the first time a call stack
// is captured, decoded or walked. A failed start is reported once and everything carries on
// without symbols.
class SymbolLoader {
 public:
  // Starts the platform's symbol handler with a search path; 0 or the failure's code.
  using Initializer = uint32 (*)(const std::optional<String>& search_path);
  // Tells of a failed start: the words that go before the error, and the error. The report
  // shows the error's frames, which are made with this loader's help, so it comes from the
  // layer above (start-up hands the process's loader the direct report).
  using FailureReport = void (*)(const char* prefix, const Exception& error);

  explicit SymbolLoader(Initializer initializer) : initializer_(initializer) {}

  void report_failures_with(FailureReport report) { report_ = report; }

  // Starts the symbol handler with the executable's directory as search path; raises
  // RuntimeError when it cannot be started.
  void load();

  // The one attempt, unless made already (or, on demand, unless the setting is "0").
  void load_on_demand();
  void load_at_start_up();

  bool attempted() const { return attempted_; }

 private:
  void attempt();

  Initializer initializer_;
  FailureReport report_ = nullptr;
  bool attempted_ = false;
};

// The process's symbol loader.
SymbolLoader& symbol_loader();

inline void load_symbols_on_demand() {
  symbol_loader().load_on_demand();
}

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
