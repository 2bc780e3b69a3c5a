/*
 * Turns sixsum-check's arguments into CheckOptions, or into an exit status when the run is to end
 * at once. The scanner matches each argument against kOptions; operands are collected as list
 * names, and each option sets its member in the switch. --help and --version write their text and
 * return 0 on the spot; a refused argument, a bad job count, an empty pattern or a combination
 * refused after the scan returns the usage failure instead. Names of lists default to "-" and go
 * through expand_wildcards.
 */
#include "sixsum-check/check_options.h"

#include "base/message_text.h"
#include "io/standard_streams.h"
#include "jobs/option_scanner.h"

#ifndef SIXSUM_VERSION
#error "SIXSUM_VERSION must name the version"
#endif

namespace {

// Names the program in usage failures and in the version line.
constexpr const char* kProgram = "sixsum-check";

// The ids that kOptions gives the scanner and that the switch in read_check_options dispatches on.
enum Option : int32 {
  kCheck,
  kJobs,
  kQuiet,
  kStatus,
  kStrict,
  kWarn,
  kIgnoreMissing,
  kAudit,
  kExclude,
  kReadOnce,
  kHelp,
  kVersion
};
// -c and --strict are what scripts written for sha256sum -c type: checking is this program's
// job, and an improperly formatted line always fails the run. --strict also makes an audit
// fail on what it could not audit.
constexpr OptionSpec kOptions[] = {
    {kCheck, "check", 'c', false},
    {kJobs, "jobs", 'j', true},
    {kQuiet, "quiet", 0, false},
    {kStatus, "status", 0, false},
    {kStrict, "strict", 0, false},
    {kWarn, "warn", 'w', false},
    {kIgnoreMissing, "ignore-missing", 0, false},
    {kAudit, "audit", 0, true},
    {kExclude, "exclude", 0, true},
    {kReadOnce, "read-once", 0, false},
    {kHelp, "help", 0, false},
    {kVersion, "version", 0, false},
};

// Written whole by --help, which ends the parse at once with 0, before the options after it are
// scanned or the combinations are checked.
constexpr const char kHelpText[] =
    "Usage: sixsum-check [OPTION]... [LIST]...\n"
    "Check the files a checksum list names against the sums it gives.\n"
    "With no LIST, or when LIST is -, the list is read from standard input. On Windows\n"
    "a * or ? in a LIST's last name matches names as dir matches them.\n"
    "\n"
    "Lists may hold lines of these forms, mixed:\n"
    "  ADLER32 CRC32 MD5 SHA1 SHA256 SHA512 NAME   as sixsum and sixsum-list write them:\n"
    "                                              all six checked in one read, six\n"
    "                                              engines, the same facts at the end\n"
    "  SUM  NAME, SUM *NAME, SUM NAME              as sha256sum, b2sum and the like\n"
    "                                              write them\n"
    "  SHA256 (NAME) = SUM                         as sha256sum --tag and BSD write them\n"
    "  SHA2-256(NAME)= SUM                         as openssl dgst writes them\n"
    "A sum is MD5, SHA-1, SHA-224, SHA-256, SHA-384, SHA-512 or BLAKE2b-512, known by its\n"
    "tag or its length (128 digits: SHA-512 or BLAKE2b-512, either matching; a list named\n"
    "B2SUMS or *.b2, SHA512SUMS or *.sha512 has that one tried first, the other only for a\n"
    "line that does not match). Each file\n"
    "is read once, every engine its line needs fed the same chunks; a file whose facts\n"
    "(identity, size, change time) after the read are not those at its open is FAILED,\n"
    "changed while it was read. A file that does not match is read a second time: when\n"
    "that gives other sums, it is FAILED as changed while it was read, not as corrupt\n"
    "(and OK when it matches now). A name escaped as sha256sum escapes it (a backslash\n"
    "first) is read in any form of line. An unknown tag is named and fails the run. As\n"
    "in sha256sum -c, the first untagged line fixes the separator (one space, or two)\n"
    "and the sum's length for the untagged lines after it. Sums may be in either case.\n"
    "Blank lines and lines starting with # are skipped. A name - is the file named -,\n"
    "never standard input.\n"
    "A UTF-8 byte-order mark is skipped and UTF-16 with its mark read as text; on Windows\n"
    "a line that is not UTF-8 is read in the ANSI code page. An OpenPGP clear-signed list\n"
    "is read without its armour, and only its signed part: a line after the signature is\n"
    "improperly formatted. Its signature is NOT verified (gpg --verify LIST does).\n"
    "A list whose first 256 KiB hold a zero byte is read as NUL-ended records, whose\n"
    "names may hold line ends; a comment there ends at its line end, and a record holding\n"
    "a list line after a line end (lists joined) is improperly formatted.\n"
    "\n"
    "  -j N              check N files at once (default: one per processor); the\n"
    "                    verdicts come in the list's order whatever N is; N threads\n"
    "                    in all, a large file's engines included\n"
    "  --quiet           write no OK verdict\n"
    "  --status          write nothing; the exit status alone tells\n"
    "  -w, --warn        name every improperly formatted line, not only the first\n"
    "                    (the last of --quiet, --status and -w given is the one that\n"
    "                    counts, as in sha256sum -c)\n"
    "  -c, --check       accepted as sha256sum takes it, to no effect: checking is\n"
    "                    what this program does\n"
    "  --strict          accepted as sha256sum takes it (an improperly formatted line\n"
    "                    always fails the run); with --audit, anything not audited\n"
    "                    fails it too\n"
    "  --ignore-missing  no verdict and no failure for a file that does not exist\n"
    "  --audit DIR       after the verdicts, walk DIR (more than one may be given) and\n"
    "                    tell each regular file no entry names: NAME: NEW, or\n"
    "                    NAME: MOVED from OLD when its sums are those of an entry\n"
    "                    whose file is missing (that entry then gets no verdict of\n"
    "                    its own); the lists checked are never new. A link to a\n"
    "                    folder, a dangling link, a FIFO, a socket or a device no\n"
    "                    entry names is told on standard error: NAME: not audited\n"
    "                    (WHY). The missing entries no file matched follow, in\n"
    "                    list order, then the counts on standard error. Names are\n"
    "                    compared as written, less ./ parts (on Windows \\ is /,\n"
    "                    and a name no entry gives exactly is paired, letter case\n"
    "                    aside, with one no file has exactly): give DIR as the\n"
    "                    list's names start. Not with --ignore-missing\n"
    "  --exclude PATTERN with --audit: leave out of the walk each file or folder\n"
    "                    met that PATTERN matches, as sixsum-list --exclude does: it\n"
    "                    is never NEW nor not audited, and a folder left out is\n"
    "                    never read; an entry naming such a file is still checked.\n"
    "                    May be repeated\n"
    "  --read-once       no second read of a file that does not match: a file being\n"
    "                    written while it is checked is then FAILED as if corrupt\n"
    "  --help            write this help and end (a long option may be shortened to\n"
    "                    any start of its name that no other option shares); on\n"
    "                    Windows /? too\n"
    "  --version         write the version and end\n"
    "\n"
    "Each file gets one verdict line: NAME: OK, NAME: FAILED, or NAME: FAILED open or read,\n"
    "the name as sha256sum -c shows it (a backslash first and escapes when it holds a line\n"
    "end or another control character). Only files and block devices are read: a FIFO, a\n"
    "socket or a character device is FAILED open or read, not a regular file. Only a name\n"
    "that does not exist counts as missing for --ignore-missing.\n"
    "Exit status: 0 when every list held at least one checked entry and every line was\n"
    "well formed, and every file was read and matched, and, with --audit, nothing was\n"
    "new, moved or missing (nor, with --strict, not audited); 1 otherwise.\n";

// Puts the program's name on the message; the status it returns is the one read_check_options
// hands back for the run to end with.
int32 usage_failure(const String& text) {
  return ::usage_failure(kProgram, text);
}

}  // namespace

// The int alternative is an exit status: 0 after --help or --version, the usage failure's status
// otherwise.
std::variant<CheckOptions, int32> read_check_options(const ArgumentList& arguments) {
  CheckOptions options;
  // The operands in the order given; they become the lists after the scan.
  std::vector<String> typed;
  OptionScanner scanner(kOptions, arguments);
  while (const std::optional<ScannedArgument> scanned = scanner.next()) {
    // A refused argument ends the parse with the scanner's text as the usage message.
    if (scanned->kind == ScannedArgument::Kind::refused) return usage_failure(scanned->value);
    if (scanned->kind == ScannedArgument::Kind::operand) {
      typed.push_back(scanned->value);
      continue;
    }
    switch (scanned->id) {
      case kJobs: {
        // No value means the count could not be read; the text is escaped before it goes into the
        // message.
        const std::optional<int32> count = job_count(scanned->value);
        if (!count) {
          return usage_failure("invalid number of jobs: '" + escape_for_message(scanned->value) +
                               "'");
        }
        options.jobs = *count;
        break;
      }
      // Accepted for scripts written for sha256sum -c; it sets nothing.
      case kCheck:
        break;
      case kStrict:
        options.strict = true;
        break;
      // As sha256sum -c takes them, the last of --quiet, --status and --warn is the one
      // that counts: "--status --warn" writes everything, "--warn --quiet" no line numbers.
      case kQuiet:
      case kWarn:
      case kStatus:
        // Each of the three options sets all three flags, so only the last one given stays true:
        // "--quiet --warn" leaves warn alone set.
        options.quiet = scanned->id == kQuiet;
        options.warn = scanned->id == kWarn;
        options.status = scanned->id == kStatus;
        break;
      case kIgnoreMissing:
        options.ignore_missing = true;
        break;
      case kAudit:
        // May be repeated; the folders are kept in the order given.
        options.audits.push_back(scanned->value);
        break;
      case kExclude:
        // An empty pattern is refused rather than added to the exclusions.
        if (scanned->value.empty()) return usage_failure("the pattern of --exclude is empty");
        options.excluded.add(scanned->value);
        break;
      case kReadOnce:
        options.read_once = true;
        break;
      case kHelp:
        // Options after --help are never scanned: "--help --jobs=x" still ends with 0.
        standard_output().write(Slice::of(String(kHelpText)));
        return 0;
      case kVersion:
        standard_output().write_line(String(kProgram) + " " + SIXSUM_VERSION);
        return 0;
    }
  }
  // Checked after the scan, so the order in which the options are given makes no difference.
  if (!options.audits.empty() && options.ignore_missing) {
    // An audit is the search for what went missing: it would pass over it.
    return usage_failure("--audit and --ignore-missing cannot be used together");
  }
  if (!options.excluded.empty() && options.audits.empty()) {
    // Only the audit walks: without one the patterns would leave nothing out.
    return usage_failure("--exclude needs --audit");
  }
  // With no list named, standard input is read, as the help text tells.
  if (typed.empty()) typed.push_back("-");
  // The operands, "-" included, go through expand_wildcards, which the help text ties to * and ?
  // in a list's last name on Windows.
  options.lists = expand_wildcards(typed);
  return options;
}
