#pragma once

#include <optional>
#include <span>

#include "base/types.h"

// The companions' command lines, read as getopt_long reads them: "-j4", "-j 4", "--jobs=4"
// and "--jobs 4" alike; short options that take no value may be joined ("-zj4"); a long
// option may be shortened to any start of its name that no other option's name shares
// ("--stat" for "--status"), and a start that several share is refused, naming them; "--"
// ends the options, and "-" or a word that does not start with "-" is an operand, wherever
// it stands. On Windows "/?" before "--" is the option named "help", as every command there
// takes it: no name there holds a "?".

// One option a program takes. id is the program's own number for it.
struct OptionSpec {
  int32 id;
  const char* long_name;  // without the leading "--"; null for a short option only
  char short_name;        // 0 for a long option only
  bool takes_value;
};

// What the scanner found next.
struct ScannedArgument {
  enum class Kind : uint8 {
    option,   // id and, for an option that takes one, value
    operand,  // value
    refused,  // value: what is wrong, as the usage failure words it
  };
  Kind kind = Kind::operand;
  int32 id = 0;
  String value;
};

class OptionScanner {
 public:
  OptionScanner(std::span<const OptionSpec> options, std::span<const String> arguments)
      : options_(options), arguments_(arguments) {}

  // The next option or operand; none once all the arguments are read. After a refusal the
  // rest is not read.
  std::optional<ScannedArgument> next();

 private:
  const OptionSpec* by_short(char name) const;
  // The option a long name or a start of one names; none, with refusal set to the words of
  // an ambiguous start (empty for an unknown name), when there is no one such option.
  const OptionSpec* by_long(const String& name, String& refusal) const;
  ScannedArgument long_option(const String& argument);
  ScannedArgument short_option(const String& argument);
  // The value of the option that ends the word at this point: the rest of the word, else the
  // next argument.
  std::optional<String> value_after(const String& argument, size_t at);

  std::span<const OptionSpec> options_;
  std::span<const String> arguments_;
  size_t index_ = 0;
  size_t in_word_ = 0;  // the next short option's place in arguments_[index_], 0 for none
  bool options_end_ = false;
  bool refused_ = false;
};

// The most files one run reads at once.
inline constexpr int32 kMostJobs = 1024;

// The count of -j N: a decimal number from 1 to kMostJobs, or none.
std::optional<int32> job_count(const String& text);

// A usage failure told on standard error: "PROGRAM: TEXT" and the hint to the program's
// --help. Gives the exit status the job ends with, 1.
int32 usage_failure(const char* program, const String& text);
