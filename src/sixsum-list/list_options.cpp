/*
 * Turns sixsum-list's arguments into ListOptions, or into the exit status to end with at once.
 * read_list_options runs an OptionScanner over kOptions: operands are gathered, --help and
 * --version write their text and end with 0, and every other option goes through take, which fills
 * the options and keeps track of the one-sum choice. After the scan come the checks that need all
 * arguments: --tag needs a one-sum option, and some PATH or --files-from must be given; wildcards
 * are expanded last. The build stops unless SIXSUM_VERSION is defined.
 */
#include "sixsum-list/list_options.h"

#include <algorithm>

#include "base/message_text.h"
#include "io/standard_streams.h"
#include "jobs/option_scanner.h"

#ifndef SIXSUM_VERSION
#error "SIXSUM_VERSION must name the version"
#endif

namespace {

// The program's name in usage failures and in the --version line.
constexpr const char* kProgram = "sixsum-list";

// The ids take and read_list_options switch on; one id may stand for more than one long name, as
// kFilesFrom does, so both names are taken alike.
enum Option : int32 {
  kMd5,
  kSha1,
  kSha256,
  kSha512,
  kTag,
  kZero,
  kJobs,
  kOutput,
  kReadOnce,
  kUpdate,
  kExclude,
  kFilesFrom,
  kOneFileSystem,
  kHelp,
  kVersion
};
// The third field is the one-letter form, 0 for none; the fourth is true for just the options
// whose value take reads from scanned.value.
constexpr OptionSpec kOptions[] = {
    {kMd5, "md5", 0, false},
    {kSha1, "sha1", 0, false},
    {kSha256, "sha256", 0, false},
    {kSha512, "sha512", 0, false},
    {kTag, "tag", 0, false},
    {kZero, "zero", 'z', false},
    {kJobs, "jobs", 'j', true},
    {kOutput, "output", 'o', true},
    {kReadOnce, "read-once", 0, false},
    {kUpdate, "update", 'u', true},
    {kExclude, "exclude", 0, true},
    // rhash's name for it.
    {kFilesFrom, "files-from", 0, true},
    {kFilesFrom, "file-list", 0, true},
    {kOneFileSystem, "one-file-system", 'x', false},
    {kHelp, "help", 0, false},
    {kVersion, "version", 0, false},
};

// Written whole to standard output by --help, which then ends with status 0.
constexpr const char kHelpText[] =
    "Usage: sixsum-list [OPTION]... PATH...\n"
    "  or:  sixsum-list --update LIST [OPTION]... PATH...\n"
    "  or:  sixsum-list [OPTION]... --files-from FILE [PATH]...\n"
    "Write a checksum line for each file named and every file below each folder named.\n"
    "\n"
    "Each line is what sixsum writes for the file (Adler-32, CRC-32, MD5, SHA-1, SHA-256\n"
    "and SHA-512, then the name), ended by a line feed; sixsum-check checks such a list.\n"
    "Names are the path as given, then / and the path below it; within a folder they come\n"
    "in byte order, each folder's files where its name falls. A name holding a backslash\n"
    "or a line end is escaped as coreutils escapes it, with a backslash before the line.\n"
    "Each file is read once, every sum from the same chunks. No writer may open it while\n"
    "it is read (a read lease on Linux, a share mode on Windows); a file that is written\n"
    "all the same, or whose identity, size or change time moves, is reported, not listed.\n"
    "Where writers cannot be kept out (a file open for writing or mapped for writing\n"
    "already, a file of another owner, a file system without leases) the file is read\n"
    "twice, and listed only when both reads give the same bytes.\n"
    "Links to files are listed as files; links to folders met in a folder are not followed.\n"
    "FIFOs, sockets, devices and links to nothing met in a folder are skipped with a\n"
    "warning (named, they fail the run).\n"
    "On Windows a * or ? in a PATH's last name matches names as dir matches them, the\n"
    "matches in byte order; a name's separators are written /, but below \\\\?\\.\n"
    "\n"
    "  --md5, --sha1, --sha256, --sha512\n"
    "                    write that one sum as md5sum, sha1sum, sha256sum or sha512sum do\n"
    "  --tag             with one of those: the BSD form, SHA256 (NAME) = SUM\n"
    "  -z, --zero        end each line with a NUL, not a line feed; names are not escaped\n"
    "  -o FILE           write the list to FILE, replaced only by a run that ends with\n"
    "                    status 0: through a file .sixsum-list-XXXXXXXX.tmp beside it,\n"
    "                    renamed into place; no walk lists FILE or such a file; a link\n"
    "                    is followed; a device or FIFO is written into as > does\n"
    "  -u, --update LIST\n"
    "                    bring LIST up to date: its lines of files still there are kept\n"
    "                    as they stand, in their place, and those files are not read;\n"
    "                    the lines of files gone are dropped, each file named on\n"
    "                    standard error (NAME: no longer there, dropped); each file met\n"
    "                    that LIST does not name gets a line, after LIST's. The lines\n"
    "                    are in LIST's form (an option that asks for another is\n"
    "                    refused); LIST is replaced as -o FILE is, only by a run that\n"
    "                    ends with status 0, and is never listed; with -o FILE, FILE\n"
    "                    takes the updated list and LIST stays as it is. A LIST that is\n"
    "                    missing, or holds a line of no form sixsum-list writes, is\n"
    "                    refused: nothing is read or written\n"
    "  -j N              read N files at once (default: one per processor); N threads in\n"
    "                    all, a large file's engines included\n"
    "  --exclude PATTERN leave out each file or folder met whose name matches PATTERN\n"
    "                    (*, ?, [...] as a shell has them); a PATTERN holding / is\n"
    "                    matched against as many of the last names of the path, as\n"
    "                    the list writes it, as it has (* stays within a name); one\n"
    "                    ending in / matches folders alone. A folder left out is\n"
    "                    never read. A PATH given is never left out. May be repeated.\n"
    "                    On Windows letter case is aside and \\ is /\n"
    "  --files-from FILE, --file-list FILE\n"
    "                    list the paths FILE names too, after the PATHs given: one a\n"
    "                    line (NUL-ended with -z), each as a PATH given, but that\n"
    "                    no wildcard is expanded; an empty line names nothing; - is\n"
    "                    standard input. May be repeated, read in their order\n"
    "  -x, --one-file-system\n"
    "                    walk no folder on another file system than the PATH it is\n"
    "                    met under\n"
    "  --read-once       no guard and no second read: a write that changes no size or\n"
    "                    time (through a shared mapping, or under way when the file was\n"
    "                    opened) can then give a sum of no one content\n"
    "  --help, /?        write this help and end (/? on Windows)\n"
    "  --version         write the version and end\n"
    "\n"
    "Exit status: 0 when every file named or met was listed; 1 otherwise.\n";

// Writes the words as a usage failure under kProgram and gives back the status read_list_options
// returns for it, 1 by list_options.h.
int32 usage_failure(const String& text) {
  return ::usage_failure(kProgram, text);
}

// The options that ask for lines of one sum, and that sum's algorithm.
struct OneSumOption {
  int32 option;
  Algorithm algorithm;
};
// The one table one_sum_of searches; an option missing here reaches take's switch instead.
constexpr OneSumOption kOneSumOptions[] = {
    {kMd5, Algorithm::md5},
    {kSha1, Algorithm::sha1},
    {kSha256, Algorithm::sha256},
    {kSha512, Algorithm::sha512},
};
// Checked at compile time: an entry whose algorithm written_alone refuses stops the build.
static_assert(std::ranges::all_of(kOneSumOptions,
                                  [](const OneSumOption& one) {
                                    return written_alone(one.algorithm);
                                  }),
              "a sum written alone is a field of a sixsum line that lists name");

// The sum an option asks for alone, or none for an option that asks for no such sum.
std::optional<Algorithm> one_sum_of(int32 option) {
  // Four entries, scanned in turn: kSha256 gives Algorithm::sha256, kTag gives none.
  for (const OneSumOption& one : kOneSumOptions) {
    if (one.option == option) return one.algorithm;
  }
  return std::nullopt;
}

// Takes one option into options; a usage failure's words when it cannot be taken.
std::optional<String> take(const ScannedArgument& scanned, ListOptions& options,
                           std::optional<Algorithm>& one_sum) {
  // The one-sum options are settled before the switch, so none of them reaches it. Repeating the
  // same one is accepted; two different ones are refused: --sha1 --sha256 sets one_sum to sha1,
  // then finds sha1 differs from sha256.
  if (const std::optional<Algorithm> named = one_sum_of(scanned.id)) {
    if (one_sum && *one_sum != *named)
      return "only one of --md5, --sha1, --sha256 and --sha512 may be given";
    one_sum = named;
    return std::nullopt;
  }
  // kHelp and kVersion have no case: read_list_options handles them before calling take.
  switch (scanned.id) {
    case kTag:
      options.style.tag = true;
      break;
    case kZero:
      options.style.end = '\0';
      break;
    case kJobs: {
      // A count job_count refuses is quoted back escaped; a repeated -j keeps the last good count.
      const std::optional<int32> count = job_count(scanned.value);
      if (!count) return "invalid number of jobs: '" + escape_for_message(scanned.value) + "'";
      options.jobs = *count;
      break;
    }
    case kReadOnce:
      options.read_once = true;
      break;
    case kExclude:
      // An empty value is refused for each option that takes one, each with its own words.
      if (scanned.value.empty()) return String("the pattern of --exclude is empty");
      options.excluded.add(scanned.value);
      break;
    case kFilesFrom:
      if (scanned.value.empty()) return String("the name of the file of names is empty");
      // Each --files-from is appended, so they are read in the order given.
      options.files_from.push_back(scanned.value);
      break;
    case kOneFileSystem:
      options.one_file_system = true;
      break;
    case kOutput:
      if (scanned.value.empty()) return String("the output file's name is empty");
      // A repeated -o, like a repeated --update, keeps the last name.
      options.output = scanned.value;
      break;
    case kUpdate:
      if (scanned.value.empty()) return String("the name of the list to update is empty");
      options.update = scanned.value;
      break;
  }
  return std::nullopt;
}

}  // namespace

std::variant<ListOptions, int32> read_list_options(const ArgumentList& arguments) {
  ListOptions options;
  std::optional<Algorithm> one_sum;
  std::vector<String> typed;
  OptionScanner scanner(kOptions, arguments);
  // The scan runs until the scanner has no more arguments, or until a return ends it early.
  while (const std::optional<ScannedArgument> scanned = scanner.next()) {
    // A refused argument carries the scanner's words as its value.
    if (scanned->kind == ScannedArgument::Kind::refused) return usage_failure(scanned->value);
    if (scanned->kind == ScannedArgument::Kind::operand) {
      typed.push_back(scanned->value);
    } else if (scanned->id == kHelp) {
      standard_output().write(Slice::of(String(kHelpText)));
      return 0;
    } else if (scanned->id == kVersion) {
      standard_output().write_line(String(kProgram) + " " + SIXSUM_VERSION);
      return 0;
    } else if (const std::optional<String> refused = take(*scanned, options, one_sum)) {
      return usage_failure(*refused);
    }
  }
  // Set only after the whole scan, so --tag may come before --md5 and still pass the check below.
  options.style.one_sum = one_sum;
  if (options.style.tag && !options.style.one_sum) {
    return usage_failure("--tag needs one of --md5, --sha1, --sha256 and --sha512");
  }
  // A --files-from alone is enough: sixsum-list --files-from names is accepted with no PATH.
  if (typed.empty() && options.files_from.empty()) return usage_failure("no PATH given");
  // Only the typed operands are expanded; the names read from --files-from files are not.
  options.paths = expand_wildcards(typed);
  return options;
}
