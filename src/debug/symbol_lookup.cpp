/*
 * Starts the platform symbol handler through a SymbolLoader and answers address look-ups. attempt
 * marks the loader as attempted before loading, so a failing start is never tried again, and turns
 * the raised RuntimeError into a returned value. The start-up and on-demand entry points differ
 * only in which value of VORLAN_LOAD_DEBUG_INFO lets them try.
 */
#include "debug/symbol_lookup.h"

#include "errors/os_errors.h"
#include "platform/process.h"
#include "platform/symbols.h"

namespace {

bool setting_is(const char* name, const char* value) {
  return platform::environment_variable(name) == String(value);
}

}  // namespace

void SymbolLoader::load() {
  std::optional<String> search_path;
  if (const std::optional<String> executable = platform::executable_path())
    search_path = platform::real_directory(*executable);
  const platform::Result<void> started = initializer_(search_path);
  if (!started.ok()) raise(runtime_error("SymInitializeW", started.code()));
}

std::optional<RuntimeError> SymbolLoader::attempt() {
  // Set first: a failed load still uses up the one attempt.
  attempted_ = true;
  try {
    load();
  } catch (const RuntimeError& failure) {
    return failure;
  }
  return std::nullopt;
}

std::optional<RuntimeError> SymbolLoader::load_on_demand() {
  // An unset variable or any value but "0" allows the attempt.
  if (attempted_ || setting_is("VORLAN_LOAD_DEBUG_INFO", "0")) return std::nullopt;
  return attempt();
}

std::optional<RuntimeError> SymbolLoader::load_at_start_up() {
  // Only the exact value "1" allows a start-up attempt.
  if (attempted_ || !setting_is("VORLAN_LOAD_DEBUG_INFO", "1")) return std::nullopt;
  return attempt();
}

SymbolLoader& symbol_loader() {
  static SymbolLoader loader(platform::initialize_symbols);
  return loader;
}

SourceLocation decode_source_line(uint64 address) {
  if (std::optional<SourceLocation> line = platform::source_line_at(address)) return *line;
  if (std::optional<DecodedModule> module = decode_module(address))
    return {module->path + " +" + std::to_string(module->offset), 0};
  return {"??", 0};
}

std::optional<DecodedSymbol> decode_symbol(uint64 address) {
  return platform::symbol_at(address);
}

std::optional<DecodedModule> decode_module(uint64 address) {
  return platform::module_at(address);
}
