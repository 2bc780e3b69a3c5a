/*
 * Writes one checksum line per file named or met below a named folder, reading each file once on a
 * pool of workers. parse turns the words into Options; ListOutput then opens the destination and
 * notes the identities of the output file and its temporary, which must be in hand before the read
 * options copy them as the files to exclude. When progress is shown, a first walk counts the files
 * and their sizes; a second walk feeds run_ordered, whose workers read the files and whose last
 * callback appends lines to a block or reports a failure. The block is handed over, the output
 * finished, and the job marked failed if anything went unlisted.
 */
#include "check/list_record.h"

#include <chrono>
#include <memory>
#include <optional>

#include "app/progress.h"
#include "base/message_text.h"
#include "check/command_line.h"
#include "check/list_writer.h"
#include "check/one_read.h"
#include "check/ordered_runner.h"
#include "check/walk.h"
#include "errors/os_errors.h"
#include "io/file_descriptor.h"
#include "io/standard_streams.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/processors.h"
#include "platform/random.h"

#ifndef SIXSUM_VERSION
#error "SIXSUM_VERSION must name the version"
#endif

namespace {

// The prefix of every usage failure and report line, and the first word of the version line.
constexpr const char* kProgram = "sixsum-list";
// Lines are handed to the output in blocks of about this size: one write per block, not
// per line.
constexpr size_t kBlock = 64 * 1024;
// How many temporary names are tried when the one drawn is taken.
constexpr int32 kNameTries = 16;

struct Options {
  ListStyle style;
  // Set by -o or --output; when absent the list goes to standard output.
  std::optional<String> output;
  int32 jobs = 0;  // 0: one per usable processor
  // Every word that is not an option, in the order given, including "-" and an empty word.
  std::vector<String> paths;
};

void write_help(IO::FileDescriptor& output) {
  output.write(Slice::of(String(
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
      "\n"
      "  --md5, --sha1, --sha256, --sha512\n"
      "                    write that one sum as md5sum, sha1sum, sha256sum or sha512sum do\n"
      "  --tag             with one of those: the BSD form, SHA256 (NAME) = SUM\n"
      "  -z, --zero        end each line with a NUL, not a line feed; names are not escaped\n"
      "  -o FILE           write the list to FILE (through a temporary file renamed into\n"
      "                    place); FILE itself is never listed\n"
      "  -j N              read N files at once (default: one per processor)\n"
      "  --help            write this help and end\n"
      "  --version         write the version and end\n"
      "\n"
      "Exit status: 0 when every file named or met was listed; 1 otherwise.\n")));
}

// Parses the arguments; none when the job is over (help, version, a usage failure).
std::optional<Options> parse(const ArgumentList& arguments) {
  Options options;
  std::optional<ListForm> form;
  bool options_end = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const String& argument = arguments[i];
    // A word is a path after "--", when it is "-" alone or empty, or when it does not start with
    // '-'.
    if (options_end || argument == "-" || argument.empty() || argument[0] != '-') {
      options.paths.push_back(argument);
      continue;
    }
    // The value of an option: the rest of the word (-j4, --jobs=4) or the next word.
    const auto value_of = [&](size_t prefix, const char* name) -> std::optional<String> {
      // prefix is the option's own length. "-j4": prefix 2, argument[1] is 'j', so the value is
      // "4". "--jobs=4": prefix 6, argument[6] is '=' and argument[1] is '-', so skip is 7 and the
      // value is "4". "-j=4" keeps the '=' and yields "=4", which job_count then judges.
      if (argument.size() > prefix) {
        const size_t skip = argument[prefix] == '=' && argument[1] == '-' ? prefix + 1 : prefix;
        return argument.substr(skip);
      }
      // The next word is taken even if it starts with '-', and i moves past it so that it is not
      // read again as a path.
      if (i + 1 < arguments.size()) return arguments[++i];
      // The message names the short letter for the long form too.
      usage_failure(kProgram, String("option requires an argument -- '") + name + "'");
      return std::nullopt;
    };
    // Repeating the same form is allowed (--md5 --md5); a different one (--md5 --sha1) makes this
    // return false.
    const auto set_form = [&](ListForm chosen) {
      if (form && *form != chosen) return false;
      form = chosen;
      return true;
    };
    // Stays true for every option but the four forms, so the check after the chain only fires on a
    // conflicting form.
    bool form_ok = true;
    if (argument == "--") {
      options_end = true;
    } else if (argument == "--md5") {
      form_ok = set_form(ListForm::md5);
    } else if (argument == "--sha1") {
      form_ok = set_form(ListForm::sha1);
    } else if (argument == "--sha256") {
      form_ok = set_form(ListForm::sha256);
    } else if (argument == "--sha512") {
      form_ok = set_form(ListForm::sha512);
    } else if (argument == "--tag") {
      options.style.tag = true;
    } else if (argument == "-z" || argument == "--zero") {
      options.style.end = '\0';
    } else if (argument.rfind("-j", 0) == 0 || argument == "--jobs" ||
               argument.rfind("--jobs=", 0) == 0) {
      // argument[1] tells long from short; std::size("--jobs") - 1 is 6, the length of "--jobs"
      // without its terminator. "-jobs" is taken as the short form, giving the value "obs".
      const std::optional<String> value =
          value_of(argument[1] == '-' ? std::size("--jobs") - 1 : 2, "j");
      if (!value) return std::nullopt;
      const std::optional<int32> count = job_count(*value);
      if (!count) {
        usage_failure(kProgram, "invalid number of jobs: '" + escape_for_message(*value) + "'");
        return std::nullopt;
      }
      options.jobs = *count;
    } else if (argument.rfind("-o", 0) == 0 || argument == "--output" ||
               argument.rfind("--output=", 0) == 0) {
      // std::size("--output") - 1 is 8; "-ofile" gives "file".
      const std::optional<String> value =
          value_of(argument[1] == '-' ? std::size("--output") - 1 : 2, "o");
      if (!value) return std::nullopt;
      // "--output=" and an empty next word both give an empty name.
      if (value->empty()) {
        usage_failure(kProgram, "the output file's name is empty");
        return std::nullopt;
      }
      options.output = *value;
    } else if (argument == "--help") {
      // Help and version end the job here; run_list_record then returns without marking a failure.
      write_help(standard_output());
      return std::nullopt;
    } else if (argument == "--version") {
      standard_output().write_line(String(kProgram) + " " + SIXSUM_VERSION);
      return std::nullopt;
    } else {
      usage_failure(kProgram, "unrecognized option '" + escape_for_message(argument) + "'");
      return std::nullopt;
    }
    if (!form_ok) {
      usage_failure(kProgram, "only one of --md5, --sha1, --sha256 and --sha512 may be given");
      return std::nullopt;
    }
  }
  // Applied only after every word is read, so --tag may come before or after the form it needs.
  if (form) options.style.form = *form;
  if (options.style.tag && options.style.form == ListForm::sixsum) {
    usage_failure(kProgram, "--tag needs one of --md5, --sha1, --sha256 and --sha512");
    return std::nullopt;
  }
  if (options.paths.empty()) {
    usage_failure(kProgram, "no PATH given");
    return std::nullopt;
  }
  return options;
}

// The list's destination: standard output, or a temporary file beside FILE that becomes
// FILE once the list is whole, and is removed on any other way out.
class ListOutput {
 public:
  explicit ListOutput(const std::optional<String>& file) : file_(file) {
    if (!file_) return;
    // The file the list replaces is not listed either, should the walk meet it.
    const platform::Result<int32> existing = platform::open_for_reading(*file_, 0644);
    if (existing.ok()) {
      note_identity(existing.value());
      (void)platform::close_descriptor(existing.value());
    }
    // Starts as a "file exists" failure so that the loop below runs at least once.
    platform::Result<int32> created = platform::windows_error(platform::winerror::kFileExists);
    // Each try draws six random bytes and makes FILE + "." + 12 hex digits + ".tmp"; only a name
    // already taken leads to another try, up to kNameTries.
    for (int32 attempt = 0; attempt < kNameTries && !created.ok(); ++attempt) {
      uint8 bits[6] = {};
      (void)platform::fill_random(bits, sizeof bits);
      String suffix = ".";
      for (const uint8 b : bits) {
        suffix += "0123456789abcdef"[b >> 4];
        suffix += "0123456789abcdef"[b & 15];
      }
      temporary_ = *file_ + suffix + ".tmp";
      created = platform::create_new_file(temporary_);
      // Any other failure stops the tries at once.
      if (!created.ok() &&
          created.code() != platform::windows_error(platform::winerror::kFileExists))
        break;
    }
    if (!created.ok()) {
      // The error names the last temporary name tried.
      raise(std::move(
          *file_error("Error creating file", platform::as_crt_errno(created.code()), temporary_)));
    }
    // The temporary itself is excluded too, so the walk never lists the list being written.
    note_identity(created.value());
    IO::StreamOptions options;
    // Matches kBlock, so each block handed over fits the stream's buffer.
    options.buffer_size = static_cast<int32>(kBlock);
    stream_ = std::make_unique<IO::FileDescriptor>(created.value(), options);
  }

  // Runs its cleanup only for a file output that was never finished, as when a raise leaves
  // run_list_record early; standard output is left alone.
  ~ListOutput() {
    if (stream_ && !finished_) {
      stream_.reset();  // closed, errors discarded
      (void)platform::remove_file(temporary_);
    }
  }
  ListOutput(const ListOutput&) = delete;
  ListOutput& operator=(const ListOutput&) = delete;

  IO::FileDescriptor& stream() { return stream_ ? *stream_ : standard_output(); }
  // Read once by run_list_record into the read options; identities noted later would not be seen.
  const std::vector<FileIdentity>& identities() const { return identities_; }

  // The list is whole: FILE takes its place.
  void finish() {
    if (!stream_) return;
    // Closing first puts the buffered tail in the file before it replaces FILE. Should the close
    // raise, finished_ stays false and the destructor removes the temporary.
    stream_->close();
    const platform::Result<void> renamed = platform::replace_file(temporary_, *file_);
    if (!renamed.ok()) {
      (void)platform::remove_file(temporary_);
      // Set before the raise so that the destructor does not try to remove the temporary a second
      // time.
      finished_ = true;
      raise(std::move(
          *file_error("Error renaming file", platform::as_crt_errno(renamed.code()), *file_)));
    }
    finished_ = true;
  }

 private:
  void note_identity(int32 descriptor) {
    // A descriptor whose identity cannot be had adds nothing, and that file is not excluded.
    if (const std::optional<FileIdentity> identity = identity_of_open(descriptor)) {
      identities_.push_back(*identity);
    }
  }

  std::optional<String> file_;
  String temporary_;
  std::unique_ptr<IO::FileDescriptor> stream_;
  std::vector<FileIdentity> identities_;
  bool finished_ = false;
};

}  // namespace

void run_list_record(const ArgumentList& argument_list) {
  const std::optional<Options> parsed = parse(argument_list);
  // No options: help, version or a usage failure has already been dealt with.
  if (!parsed) return;
  const Options& options = *parsed;
  // 0, the default, means one job per usable processor.
  const int32 jobs = options.jobs > 0 ? options.jobs : platform::usable_processor_count();

  // Built before read_options.excluded is taken from it.
  ListOutput output(options.output);
  IO::FileDescriptor& error = standard_error();
  OneReadOptions read_options;
  read_options.engine_threads = jobs;
  read_options.excluded = output.identities();
  const FieldSet fields = fields_of(options.style.form);

  // Lines gather here; hand_over writes the whole block in one call and empties it.
  String block;
  const auto hand_over = [&] {
    if (block.empty()) return;
    output.stream().write(Slice::of(block));
    block.clear();
  };
  bool all_listed = true;
  const auto report = [&](const String& path, const String& text) {
    // The lines before it go first, so that a terminal shows both in the list's order.
    hand_over();
    error.write_line(String(kProgram) + ": " + escape_for_message(path) + ": " + text);
  };

  // On a terminal, a first walk learns the job's totals: the files, and their sizes by name.
  JobProgress progress(error, standard_output(), platform::monotonic_milliseconds);
  // The totals come from a separate walk, so they can differ from the real one if the tree changes
  // meanwhile; a size that is not positive adds nothing to the byte total.
  if (progress.active()) {
    int64 files = 0;
    int64 bytes = 0;
    Walk counting(options.paths);
    while (const std::optional<WalkItem> item = counting.next()) {
      progress.tick();
      if (item->kind != WalkItem::Kind::file) continue;
      ++files;
      const int64 size = platform::size_by_name(item->path);
      if (size > 0) bytes += size;
    }
    progress.set_totals(files, bytes);
    // Set only when progress is shown, so other runs pay no per-read call.
    read_options.on_read = [&progress](int64 count) { progress.advance(count); };
  }

  Walk walk(options.paths);
  run_ordered<WalkItem, OneReadOutcome>(
      jobs, kWindowPerWorker * jobs, [&] { return walk.next(); },
      [&](WalkItem& item) {
        // Only files are read; other items get an empty outcome, which the last callback never
        // looks at.
        if (item.kind != WalkItem::Kind::file) return OneReadOutcome{};
        return read_once(item.path, fields, read_options);
      },
      [&](WalkItem& item, OneReadOutcome& outcome) {
        switch (item.kind) {
          case WalkItem::Kind::failed:
            all_listed = false;
            report(item.path, reason_text(item.code));
            return;
          case WalkItem::Kind::special:
            // Named, it was asked for and cannot be listed; met in a folder, it is only
            // not a file.
            if (item.named) all_listed = false;
            report(item.path, "not a regular file, skipped");
            return;
          case WalkItem::Kind::file:
            break;
        }
        // Counted for every file, excluded ones too, as the counting walk counted them all.
        progress.file_done();
        progress.tick();
        switch (outcome.status) {
          case OneReadOutcome::Status::read:
            block += list_line(options.style, outcome.sums, item.path);
            // A block is handed over once it reaches 64 KiB, so a write may run one line past
            // kBlock.
            if (block.size() >= kBlock) hand_over();
            return;
          // The output file or its temporary: left out silently, and not a failure.
          case OneReadOutcome::Status::excluded:
            return;
          // A file that was no longer regular when it was read fails even when it was met in a
          // folder, unlike a special item the walk found.
          case OneReadOutcome::Status::not_regular:
            all_listed = false;
            report(item.path, "not a regular file, skipped");
            return;
          case OneReadOutcome::Status::failed:
            all_listed = false;
            report(item.path, reason_text(outcome.code));
            return;
          case OneReadOutcome::Status::changed:
            all_listed = false;
            report(item.path, "changed while it was read");
            return;
        }
      },
      [&] { progress.tick(); }, std::chrono::milliseconds(50));
  // The last lines go out before finish closes and renames the file.
  hand_over();
  // FILE is replaced even when some files went unlisted; the failure only sets the exit status.
  output.finish();
  if (!all_listed) set_job_failed();
}
