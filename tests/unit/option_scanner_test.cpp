/*
 * Tests OptionScanner, which walks argument words against a table of OptionSpec entries and gives
 * each word as an option with its value, an operand, or a refusal. The behaviour and messages
 * follow getopt_long, and nothing is scanned after a refusal. shown() renders each result as a
 * short string and scan() collects them until next() returns nothing, so each case compares a
 * single vector. Other tests cover "/?" as help on Windows and job_count's parsing of a job count
 * from 1 to kMostJobs.
 */
#include "jobs/option_scanner.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "test_support.h"

namespace {

// Ids start at 1. kHelp is absent from kOptions and appears only in the help test's own table.
enum Id : int32 { kJobs = 1, kZero, kQuiet, kTag, kTail, kHelp };

// As the companions' own tables: short and long, short only, long only.
constexpr OptionSpec kOptions[] = {
    {kJobs, "jobs", 'j', true}, {kZero, "zero", 'z', false}, {kQuiet, nullptr, 'q', false},
    {kTag, "tag", 0, false},    {kTail, "tail", 0, false},
};

// Each scanned argument as "jobs=4", "zero", "operand x" or "refused TEXT".
String shown(const ScannedArgument& scanned) {
  // Operands and refusals print their text; options fall through to the switch on id.
  switch (scanned.kind) {
    case ScannedArgument::Kind::operand:
      return "operand " + scanned.value;
    case ScannedArgument::Kind::refused:
      return "refused " + scanned.value;
    case ScannedArgument::Kind::option:
      break;
  }
  switch (scanned.id) {
    case kJobs:
      return "jobs=" + scanned.value;
    case kZero:
      // A flag's value is expected to be empty, so it shows as plain "zero"; any stray value would
      // show up appended.
      return "zero" + scanned.value;
    case kQuiet:
      return "quiet" + scanned.value;
    case kTag:
      return "tag" + scanned.value;
    case kTail:
      return "tail" + scanned.value;
    case kHelp:
      return "help" + scanned.value;
  }
  // An id outside the enum still shows, as a number, instead of matching by accident.
  return "id " + std::to_string(scanned.id);
}

std::vector<String> scan(const std::vector<String>& arguments,
                         std::span<const OptionSpec> options = kOptions) {
  OptionScanner scanner(options, arguments);
  std::vector<String> seen;
  while (const std::optional<ScannedArgument> scanned = scanner.next()) {
    seen.push_back(shown(*scanned));
    // The cap allows for joined short options, since "-zqj4" gives three results from one word,
    // yet it still ends a scanner that never stops.
    if (seen.size() > 2 * arguments.size() + 2) {
      ADD_FAILURE() << "the scanner does not end";
      break;
    }
  }
  return seen;
}

// Options are permuted past operands, "--" ends options and is itself dropped, and "-" and "" are
// operands. A long name may be cut to any start that only one option has.
TEST(OptionScanner, ReadsWordsAsGetoptLongDoes) {
  struct Case {
    const char* what;
    std::vector<String> arguments;
    std::vector<String> expected;
  };
  const std::vector<Case> cases = {
      {"a value joined to its short option", {"-j4", "a"}, {"jobs=4", "operand a"}},
      {"a value in the next word", {"-j", "4", "a"}, {"jobs=4", "operand a"}},
      {"a long option's value after '='", {"--jobs=4"}, {"jobs=4"}},
      {"a long option's value in the next word", {"--jobs", "4"}, {"jobs=4"}},
      {"an empty value after '='", {"--jobs="}, {"jobs="}},
      {"an empty value after '=' leaves the next word alone",
       {"--jobs=", "4"},
       {"jobs=", "operand 4"}},
      {"the next word is the value, whatever it looks like",
       {"-j", "--", "x"},
       {"jobs=--", "operand x"}},
      {"short options joined, the last one taking the rest",
       {"-zqj4"},
       {"zero", "quiet", "jobs=4"}},
      {"a short option taking a value takes the rest of its word", {"-jz"}, {"jobs=z"}},
      {"joined, its value in the next word", {"-zj", "8"}, {"zero", "jobs=8"}},
      {"options after operands are still options",
       {"a", "-z", "b", "--tag"},
       {"operand a", "zero", "operand b", "tag"}},
      {"'--' ends the options and is no operand",
       {"-z", "--", "-j4", "--tag", "--"},
       {"zero", "operand -j4", "operand --tag", "operand --"}},
      {"'-' is an operand", {"-", "-z"}, {"operand -", "zero"}},
      {"an empty word is an operand", {"", "-z"}, {"operand ", "zero"}},
      {"no arguments", {}, {}},
      {"a long option cut short where no other shares the start",
       {"--j=4", "--ze", "--tai"},
       {"jobs=4", "zero", "tail"}},
      {"a whole name that starts another's is that option", {"--tag"}, {"tag"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(scan(c.arguments), c.expected);
  }
}

// On Windows "/?" is the help option, as every command there takes it; elsewhere it is a
// path. Only before "--", and only where the program has an option named "help".
TEST(OptionScanner, SlashQuestionMarkIsTheHelpOnWindows) {
  // Holds "help" so that "/?" has an option to map to; kOptions has none.
  constexpr OptionSpec kWithHelp[] = {{kZero, "zero", 'z', false}, {kHelp, "help", 0, false}};
  struct Case {
    const char* what;
    std::span<const OptionSpec> options;
    std::vector<String> arguments;
    std::vector<String> on_windows;
    std::vector<String> elsewhere;
  };
  const std::vector<Case> cases = {
      {"alone", kWithHelp, {"/?"}, {"help"}, {"operand /?"}},
      {"among others",
       kWithHelp,
       {"-z", "a", "/?"},
       {"zero", "operand a", "help"},
       {"zero", "operand a", "operand /?"}},
      {"after '--'", kWithHelp, {"--", "/?"}, {"operand /?"}, {"operand /?"}},
      {"a program with no help", kOptions, {"/?"}, {"operand /?"}, {"operand /?"}},
      {"only the word itself",
       kWithHelp,
       {"/??", "x/?"},
       {"operand /??", "operand x/?"},
       {"operand /??", "operand x/?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The expected list is picked by platform, so the same rows check both behaviours.
    EXPECT_EQ(scan(c.arguments, c.options), test::kWindows ? c.on_windows : c.elsewhere);
  }
}

// Each refusal's text matches getopt_long's wording, and the scan ends there. For example,
// {"--zero=1", "a"} yields only the refusal and never "operand a". Long names match
// case-sensitively, and a short-only option has no long form.
TEST(OptionScanner, RefusesInGetoptsWordsAndReadsNothingAfter) {
  struct Case {
    const char* what;
    std::vector<String> arguments;
    std::vector<String> expected;
  };
  const std::vector<Case> cases = {
      {"a short option missing its value",
       {"a", "-j"},
       {"operand a", "refused option requires an argument -- 'j'"}},
      {"joined, missing its value",
       {"-zj"},
       {"zero", "refused option requires an argument -- 'j'"}},
      {"a long option missing its value",
       {"--jobs"},
       {"refused option '--jobs' requires an argument"}},
      {"a value to a long option that takes none",
       {"--zero=1", "a"},
       {"refused option '--zero' doesn't allow an argument"}},
      {"an empty value to a long option that takes none",
       {"--tag=", "a"},
       {"refused option '--tag' doesn't allow an argument"}},
      {"an unknown long option", {"--bogus", "a", "-z"}, {"refused unrecognized option '--bogus'"}},
      {"an unknown long option with a value",
       {"--bogus=1"},
       {"refused unrecognized option '--bogus=1'"}},
      {"a long name only a short option has",
       {"--quiet"},
       {"refused unrecognized option '--quiet'"}},
      {"a long option in another case", {"--JOBS=4"}, {"refused unrecognized option '--JOBS=4'"}},
      {"an unknown short option", {"-c", "a"}, {"refused invalid option -- 'c'"}},
      {"an unknown short option joined to a known one",
       {"-zc", "a"},
       {"zero", "refused invalid option -- 'c'"}},
      {"a start two long options share",
       {"--ta", "a"},
       {"refused option '--ta' is ambiguous; possibilities: '--tag' '--tail'"}},
      {"an unknown option's name is escaped",
       {"--\x1b[31m"},
       {"refused unrecognized option '--\\e[31m'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(scan(c.arguments), c.expected);
  }
}

// job_count gives nullopt for anything but plain decimal digits naming 1 to 1024. Signs, spaces,
// zero, values above the limit and values too long for any integer are all refused. Leading zeros
// are ignored however many there are, so a 20-digit "…0001" is 1 while "…1025" is still too large.
TEST(JobCount, TakesADecimalNumberFromOneToTheMost) {
  struct Case {
    const char* text;
    std::optional<int32> expected;
  };
  const Case cases[] = {
      {"0", std::nullopt},
      {"1", 1},
      {"4", 4},
      {"1024", kMostJobs},
      {"1025", std::nullopt},
      {"08", 8},
      {"0001", 1},
      {"", std::nullopt},
      {"x", std::nullopt},
      {"4x", std::nullopt},
      {"99999", std::nullopt},
      {"99999999999999999999", std::nullopt},
      // Leading zeros count for nothing, however many: the number is what it is.
      {"01024", kMostJobs},
      {"00000000000000000001", 1},
      {"00000000000000001025", std::nullopt},
      {"0000", std::nullopt},
      {"-1", std::nullopt},
      {"+4", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
  };
  // Ties the "1024" and "1025" rows to the actual limit.
  static_assert(kMostJobs == 1024);
  for (const Case& c : cases) {
    // Quoting the text makes the empty and space-padded rows readable in a failure.
    SCOPED_TRACE(testing::Message() << "'" << c.text << "'");
    EXPECT_EQ(job_count(c.text), c.expected);
  }
}

}  // namespace
