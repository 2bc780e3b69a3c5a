/*
 * Turns a call stack's code addresses into report lines, once per stack. A process-wide
 * ReportContext holds the addresses whose source files are hidden, those files' texts once looked
 * up, and the start-up directory. frame_lines resolves the hidden files on its first use after
 * hide_source_files_of, builds FrameLineSettings from the context, the platform's path rules and
 * an environment variable, and hands the formatting to make_frame_lines with a decoder that asks
 * the symbol look-ups. The lines are stored in the stack, so later calls return the same vector
 * without decoding again.
 */
#include "debug/frame_lines.h"

#include <cstdio>

#include "debug/symbol_lookup.h"
#include "errors/errors.h"
#include "platform/process.h"

namespace {

struct ReportContext {
  std::vector<uint64> hidden_code;
  // Empty until the first frame_lines after hide_source_files_of, which resets it so the new
  // addresses are looked up.
  std::optional<std::vector<String>> hidden_source_files;  // once looked up
  std::optional<String> startup_directory;
};

ReportContext& report_context() {
  static ReportContext context;
  return context;
}

bool is_separator(char c, platform::PathRules rules) {
  return c == '/' || (rules == platform::PathRules::Windows && c == '\\');
}

// Under Windows rules '/' and '\\' match each other and ASCII letters match regardless of case, so
// "C:\\Src" matches "c:/src"; under Posix rules bytes must be equal.
bool same_character(char a, char b, platform::PathRules rules) {
  if (rules == platform::PathRules::Posix) return a == b;
  if (is_separator(a, rules) && is_separator(b, rules)) return true;
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return fold(a) == fold(b);
}

// Sixteen hex digits and the terminator fit in 17 characters, so no uint64 is cut short.
String hex(uint64 value) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(value));
  return digits;
}

}  // namespace

void hide_source_files_of(std::vector<uint64> code_addresses) {
  report_context().hidden_code = std::move(code_addresses);
  report_context().hidden_source_files.reset();
}

std::vector<uint64> capture_machinery_code() {
  // The static_cast picks the overload of raise that takes Exception&&; each pointer becomes an
  // integer address that decode_source_line can look up.
  const auto code_of = [](auto function) { return reinterpret_cast<uint64>(function); };
  return {code_of(static_cast<void (*)(Exception &&)>(&raise)), code_of(&capture_call_stack),
          code_of(&platform::walk_stack)};
}

void set_startup_directory(std::optional<String> directory) {
  report_context().startup_directory = std::move(directory);
}

// Example: path "/a/b/c.cpp" with directory "/a/b/" trims the directory to "/a/b" (length 4),
// matches the prefix, finds '/' at path[4] and returns "c.cpp". A directory "/" keeps length 1, so
// "/x" gives "x".
std::optional<String> path_below(const String& path, const String& directory,
                                 platform::PathRules rules) {
  // The directory without trailing separators, unless it is the root itself.
  size_t length = directory.size();
  while (length > 1 && is_separator(directory[length - 1], rules)) --length;
  // The path must be longer than the trimmed directory, or nothing would be left below it.
  if (length == 0 || path.size() <= length) return std::nullopt;
  for (size_t i = 0; i < length; ++i) {
    if (!same_character(path[i], directory[i], rules)) return std::nullopt;
  }
  size_t start = length;
  if (!is_separator(directory[length - 1], rules)) {
    // "/a/bc" does not lie below "/a/b".
    if (!is_separator(path[start], rules)) return std::nullopt;
    ++start;
  }
  // A path that is only the directory and a separator, such as "/a/b/", has nothing below it.
  if (start >= path.size()) return std::nullopt;
  String rest = path.substr(start);
  // A form that climbs out again is no shorter way to say where the file is.
  if (rest.size() >= 2 && rest[0] == '.' && rest[1] == '.' &&
      (rest.size() == 2 || is_separator(rest[2], rules)))
    return std::nullopt;
  // "../x" and ".." are refused above, but "..x" is returned as a name.
  return rest;
}

std::vector<String> make_frame_lines(const std::vector<uint64>& addresses,
                                     const std::function<FrameFacts(uint64)>& decode,
                                     const FrameLineSettings& settings) {
  std::vector<String> lines;
  for (const uint64 address : addresses) {
    const FrameFacts facts = decode(address);
    const String function = facts.function.value_or("??");
    String line;
    if (facts.file != "??") {
      bool hidden = false;
      // The hidden check compares the exact decoded text, before it is made relative, so it
      // matches what decode_source_line gave for the hidden code.
      for (const String& file : settings.hidden_source_files) hidden = hidden || file == facts.file;
      if (hidden) continue;
      String location = facts.file;
      if (settings.startup_directory) {
        if (auto relative = path_below(location, *settings.startup_directory, settings.path_rules))
          location = std::move(*relative);
      }
      if (facts.line != 0) location += ":" + std::to_string(facts.line);
      line = location + " in '" + function + "'";
    } else if (!facts.function) {
      line = "???";
    } else {
      line = "?? in '" + function + "'";
    }
    if (settings.full_info) line += " at 0x" + hex(address);
    lines.push_back(std::move(line));
  }
  return lines;
}

const std::vector<String>& frame_lines(CallStack& stack) {
  // The returned reference stays valid as long as the stack keeps these lines.
  if (stack.lines) return *stack.lines;
  ReportContext& context = report_context();
  if (!context.hidden_source_files) {
    std::vector<String> files;
    for (const uint64 address : context.hidden_code) {
      String file = decode_source_line(address).file;
      if (file != "??") files.push_back(std::move(file));
    }
    context.hidden_source_files = std::move(files);
  }
  const FrameLineSettings settings{
      *context.hidden_source_files, context.startup_directory, platform::path_rules(),
      platform::environment_variable("VORLAN_CALLSTACK_FULL_INFO") == String("1")};
  stack.lines = make_frame_lines(
      stack.addresses,
      [](uint64 address) {
        // Without line information the file is a module path with " +offset", which counts as
        // known and may still be made relative.
        SourceLocation source = decode_source_line(address);
        std::optional<DecodedSymbol> symbol = decode_symbol(address);
        return FrameFacts{std::move(source.file), source.line,
                          symbol ? std::optional<String>(std::move(symbol->name)) : std::nullopt};
      },
      settings);
  return *stack.lines;
}
