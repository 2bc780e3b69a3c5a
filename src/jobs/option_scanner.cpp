/*
 * Scans a program's arguments one at a time in the manner of getopt_long, giving back each option
 * with its value, each operand, or a refusal worded for usage_failure. next() sorts each word.
 * long_option and short_option find names through by_long and by_short. Both take values through
 * value_after, which moves index_ past the word and, when the word has ended, past the next
 * argument too. in_word_ keeps the scanner inside a word of joined short options between calls,
 * and refused_ stops all scanning after the first refusal.
 */
#include "jobs/option_scanner.h"

#include "base/message_text.h"
#include "io/standard_streams.h"
#include "platform/process.h"

std::optional<ScannedArgument> OptionScanner::next() {
  if (refused_) return std::nullopt;
  // Still inside a word of joined short options such as "-zj4": the scan picks up again at
  // in_word_ without moving index_.
  if (in_word_ > 0) {
    ScannedArgument scanned = short_option(arguments_[index_]);
    refused_ = scanned.kind == ScannedArgument::Kind::refused;
    return scanned;
  }
  while (index_ < arguments_.size()) {
    const String& argument = arguments_[index_];
    // Only an exact "help", or the one long name that starts with it, counts here; without one,
    // "/?" falls through to the check below and is an operand, since it does not start with '-'.
    if (!options_end_ && argument == "/?" &&
        platform::path_rules() == platform::PathRules::Windows) {
      String unused;
      if (const OptionSpec* help = by_long("help", unused)) {
        ++index_;
        return ScannedArgument{ScannedArgument::Kind::option, help->id, {}};
      }
    }
    if (options_end_ || argument == "-" || argument.empty() || argument[0] != '-') {
      ++index_;
      return ScannedArgument{ScannedArgument::Kind::operand, 0, argument};
    }
    if (argument == "--") {
      options_end_ = true;
      ++index_;
      continue;
    }
    ScannedArgument scanned = argument[1] == '-' ? long_option(argument) : short_option(argument);
    if (scanned.kind == ScannedArgument::Kind::refused) refused_ = true;
    return scanned;
  }
  return std::nullopt;
}

const OptionSpec* OptionScanner::by_short(char name) const {
  for (const OptionSpec& option : options_) {
    if (option.short_name != 0 && option.short_name == name) return &option;
  }
  return nullptr;
}

std::optional<String> OptionScanner::value_after(const String& argument, size_t at) {
  ++index_;
  // A value joined to its letter, as "-j4" gives "4" from place 2. Otherwise the next argument is
  // the value even when it starts with '-', and index_ moves past it too.
  if (at < argument.size()) return argument.substr(at);
  if (index_ < arguments_.size()) return arguments_[index_++];
  return std::nullopt;
}

const OptionSpec* OptionScanner::by_long(const String& name, String& refusal) const {
  // The option of that name, else the one option whose name starts with it.
  const OptionSpec* found = nullptr;
  int32 starts = 0;
  String candidates;
  for (const OptionSpec& option : options_) {
    if (option.long_name == nullptr) continue;
    const std::string_view long_name = option.long_name;
    // An exact name wins even when it is the start of other names, so "--stat" picks an option
    // named "stat" over one named "status".
    if (long_name == name) return &option;
    if (!long_name.starts_with(name)) continue;
    candidates += " '--" + String(long_name) + "'";
    found = &option;
    ++starts;
  }
  if (starts == 1) return found;
  if (starts > 1) {
    refusal =
        "option '--" + escape_for_message(name) + "' is ambiguous; possibilities:" + candidates;
  }
  return nullptr;
}

ScannedArgument OptionScanner::long_option(const String& argument) {
  const size_t equals = argument.find('=');
  // For "--jobs=4", equals is 6 and name is "jobs"; with no '=', name is the whole rest after
  // "--".
  const String name = argument.substr(2, equals == String::npos ? String::npos : equals - 2);
  String refusal;
  const OptionSpec* const option = by_long(name, refusal);
  if (option == nullptr) {
    ++index_;
    if (refusal.empty()) refusal = "unrecognized option '" + escape_for_message(argument) + "'";
    return {ScannedArgument::Kind::refused, 0, refusal};
  }
  const String full = String("--") + option->long_name;
  if (!option->takes_value) {
    ++index_;
    if (equals != String::npos) {
      return {ScannedArgument::Kind::refused, 0, "option '" + full + "' doesn't allow an argument"};
    }
    return {ScannedArgument::Kind::option, option->id, {}};
  }
  if (equals != String::npos) {
    // "--jobs=" gives an empty value, as getopt_long does: never the next word.
    ++index_;
    return {ScannedArgument::Kind::option, option->id, argument.substr(equals + 1)};
  }
  const std::optional<String> value = value_after(argument, argument.size());
  if (!value) {
    return {ScannedArgument::Kind::refused, 0, "option '" + full + "' requires an argument"};
  }
  return {ScannedArgument::Kind::option, option->id, *value};
}

ScannedArgument OptionScanner::short_option(const String& argument) {
  // For "-zj4", the first call reads 'z' at 1 and leaves in_word_ at 2 without moving index_. The
  // next call reads 'j' at 2 and takes "4" from place 3 as its value.
  const size_t at = in_word_ > 0 ? in_word_ : 1;
  const char name = argument[at];
  const OptionSpec* const option = by_short(name);
  in_word_ = at + 1 < argument.size() ? at + 1 : 0;
  if (option == nullptr) {
    // index_ moves only when the letter ended the word; either way the refusal stops the scan.
    if (in_word_ == 0) ++index_;
    in_word_ = 0;
    // As getopt_long words it: the one letter, whether alone or joined to others ("-cx").
    return {ScannedArgument::Kind::refused, 0,
            "invalid option -- '" + escape_for_message(String(1, name)) + "'"};
  }
  if (!option->takes_value) {
    if (in_word_ == 0) ++index_;
    return {ScannedArgument::Kind::option, option->id, {}};
  }
  // A letter that takes a value ends the word: the rest of the word, or else the next argument, is
  // its value.
  in_word_ = 0;
  const std::optional<String> value = value_after(argument, at + 1);
  if (!value) {
    return {ScannedArgument::Kind::refused, 0,
            String("option requires an argument -- '") + name + "'"};
  }
  return {ScannedArgument::Kind::option, option->id, *value};
}

std::optional<int32> job_count(const String& text) {
  if (text.empty()) return std::nullopt;
  // Leading zeros count for nothing ("08", "01024"); four digits after them can still be
  // summed in 32 bits, and more are too many anyway.
  const size_t first = text.find_first_not_of('0');
  // A text of all zeros leaves first at npos and reaches the range check as 0. "12345" is refused
  // here, before any digit is checked.
  if (first != String::npos && text.size() - first > 4) return std::nullopt;
  int32 value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMostJobs) return std::nullopt;
  return value;
}

int32 usage_failure(const char* program, const String& text) {
  standard_error().write_line(String(program) + ": " + text + "\nTry '" + program +
                              " --help' for more information.");
  return 1;
}
