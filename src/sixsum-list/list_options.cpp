#include "sixsum-list/list_options.h"

#include "base/message_text.h"
#include "io/standard_streams.h"
#include "jobs/option_scanner.h"

#ifndef SIXSUM_VERSION
#error "SIXSUM_VERSION must name the version"
#endif

namespace {

constexpr const char* kProgram = "sixsum-list";

enum Option : int32 { kMd5, kSha1, kSha256, kSha512, kTag, kZero, kJobs, kOutput, kHelp, kVersion };
constexpr OptionSpec kOptions[] = {
    {kMd5, "md5", 0, false},       {kSha1, "sha1", 0, false},
    {kSha256, "sha256", 0, false}, {kSha512, "sha512", 0, false},
    {kTag, "tag", 0, false},       {kZero, "zero", 'z', false},
    {kJobs, "jobs", 'j', true},    {kOutput, "output", 'o', true},
    {kHelp, "help", 0, false},     {kVersion, "version", 0, false},
};

constexpr const char kHelpText[] =
    "Usage: sixsum-list [OPTION]... PATH...\n"
    "Write a checksum line for each file named and every file below each folder named.\n"
    "\n"
    "Each line is what sixsum writes for the file (Adler-32, CRC-32, MD5, SHA-1, SHA-256\n"
    "and SHA-512, then the name), ended by a line feed; sixsum-check checks such a list.\n"
    "Names are the path as given, then / and the path below it; within a folder they come\n"
    "in byte order, each folder's files where its name falls. A name holding a backslash\n"
    "or a line end is escaped as coreutils escapes it, with a backslash before the line.\n"
    "Each file is read once; a file that changes while it is read is reported, not listed.\n"
    "Links to files are listed as files; links to folders met in a folder are not followed.\n"
    "FIFOs, sockets and devices met in a folder are skipped with a warning.\n"
    "On Windows a * or ? in a PATH's last name matches names as dir matches them, the\n"
    "matches in byte order; a name's separators are written /, but below \\\\?\\.\n"
    "\n"
    "  --md5, --sha1, --sha256, --sha512\n"
    "                    write that one sum as md5sum, sha1sum, sha256sum or sha512sum do\n"
    "  --tag             with one of those: the BSD form, SHA256 (NAME) = SUM\n"
    "  -z, --zero        end each line with a NUL, not a line feed; names are not escaped\n"
    "  -o FILE           write the list to FILE (through a temporary file renamed into\n"
    "                    place); FILE itself is never listed\n"
    "  -j N              read N files at once (default: one per processor)\n"
    "  --help, /?        write this help and end (/? on Windows)\n"
    "  --version         write the version and end\n"
    "\n"
    "Exit status: 0 when every file named or met was listed; 1 otherwise.\n";

int32 usage_failure(const String& text) {
  standard_error().write_line(usage_failure_text(kProgram, text));
  return 1;
}

// The form an option names, or none for an option that names no form.
std::optional<ListForm> form_of(int32 option) {
  switch (option) {
    case kMd5:
      return ListForm::md5;
    case kSha1:
      return ListForm::sha1;
    case kSha256:
      return ListForm::sha256;
    case kSha512:
      return ListForm::sha512;
    default:
      return std::nullopt;
  }
}

// Takes one option into options; a usage failure's words when it cannot be taken.
std::optional<String> take(const ScannedArgument& scanned, ListOptions& options,
                           std::optional<ListForm>& form) {
  if (const std::optional<ListForm> named = form_of(scanned.id)) {
    if (form && *form != *named) return "only one of --md5, --sha1, --sha256 and --sha512 may be given";
    form = named;
    return std::nullopt;
  }
  switch (scanned.id) {
    case kTag:
      options.style.tag = true;
      break;
    case kZero:
      options.style.end = '\0';
      break;
    case kJobs: {
      const std::optional<int32> count = job_count(scanned.value);
      if (!count) return "invalid number of jobs: '" + escape_for_message(scanned.value) + "'";
      options.jobs = *count;
      break;
    }
    case kOutput:
      if (scanned.value.empty()) return String("the output file's name is empty");
      options.output = scanned.value;
      break;
  }
  return std::nullopt;
}

}  // namespace

std::variant<ListOptions, int32> read_list_options(const ArgumentList& arguments) {
  ListOptions options;
  std::optional<ListForm> form;
  std::vector<String> typed;
  OptionScanner scanner(kOptions, arguments);
  while (const std::optional<ScannedArgument> scanned = scanner.next()) {
    if (scanned->kind == ScannedArgument::Kind::refused) return usage_failure(scanned->value);
    if (scanned->kind == ScannedArgument::Kind::operand) {
      typed.push_back(scanned->value);
    } else if (scanned->id == kHelp) {
      standard_output().write(Slice::of(String(kHelpText)));
      return 0;
    } else if (scanned->id == kVersion) {
      standard_output().write_line(String(kProgram) + " " + SIXSUM_VERSION);
      return 0;
    } else if (const std::optional<String> refused = take(*scanned, options, form)) {
      return usage_failure(*refused);
    }
  }
  if (form) options.style.form = *form;
  if (options.style.tag && options.style.form == ListForm::sixsum) {
    return usage_failure("--tag needs one of --md5, --sha1, --sha256 and --sha512");
  }
  if (typed.empty()) return usage_failure("no PATH given");
  options.paths = expand_wildcards(typed);
  return options;
}
