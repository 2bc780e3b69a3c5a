#include "check/list_check.h"

#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "app/progress.h"
#include "base/message_text.h"
#include "base/utf.h"
#include "check/audit.h"
#include "check/command_line.h"
#include "check/list_reader.h"
#include "check/one_read.h"
#include "check/ordered_runner.h"
#include "digest/openssl_digest.h"
#include "digest/sixsum_line.h"
#include "errors/checked.h"
#include "errors/os_errors.h"
#include "io/file.h"
#include "io/standard_streams.h"
#include "platform/clock.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/processors.h"

#ifndef SIXSUM_VERSION
#error "SIXSUM_VERSION must name the version"
#endif

namespace {

constexpr const char* kProgram = "sixsum-check";
constexpr uint16 kPermissionBits = 0644;
// Lists are read in chunks, each line checked as soon as it is whole.
constexpr int32 kChunkSize = 32768;

// libcrypto's name of each digest a GNU or tagged line can give.
const char* evp_name(ListAlgorithm algorithm) {
  switch (algorithm) {
    case ListAlgorithm::md5:
      return "MD5";
    case ListAlgorithm::sha1:
      return "SHA1";
    case ListAlgorithm::sha224:
      return "SHA224";
    case ListAlgorithm::sha256:
      return "SHA256";
    case ListAlgorithm::sha384:
      return "SHA384";
    case ListAlgorithm::sha512:
    case ListAlgorithm::sha512_or_blake2b512:
      return "SHA512";
    case ListAlgorithm::blake2b512:
      return "BLAKE2B-512";
  }
  return "SHA256";
}

String message_of(const Exception& error) {
  return error.message() ? *error.message() : String();
}

EntryOutcome failed(String message = {}) {
  return {EntryOutcome::Verdict::failed, std::move(message)};
}

// The engine of a GNU or tagged line's algorithm, fed the same chunks as any other.
ExtraEngine engine_of(ListAlgorithm algorithm) {
  const char* const name = evp_name(algorithm);
  // Costs as a sixsum line's fields measure them: SHA-224 is SHA-256's work, SHA-384
  // SHA-512's; BLAKE2b-512 is about as fast as SHA-1.
  int32 cost = 192;
  if (algorithm == ListAlgorithm::md5) cost = 417;
  if (algorithm == ListAlgorithm::sha1 || algorithm == ListAlgorithm::blake2b512) cost = 183;
  if (algorithm == ListAlgorithm::sha384 || algorithm == ListAlgorithm::sha512 ||
      algorithm == ListAlgorithm::sha512_or_blake2b512) {
    cost = 317;
  }
  return {[name] { return std::make_unique<OpenSSL::Digest>(name); }, cost};
}

// The sums the line gives, each compared with what the one read of the file gave. found: the
// file was opened, so a failure is never taken for a file that does not exist.
struct ReadSums {
  OneReadOutcome outcome;
  // 128 digits: why this libcrypto has no BLAKE2b to try; empty when it has.
  String blake2b_missing;
};

ReadSums read_sums(const ListEntry& entry, const OneReadOptions& options) {
  ReadSums read;
  if (entry.format == ListEntry::Format::sixsum) {
    read.outcome = read_once(entry.name, kAllFields, options);
    return read;
  }
  std::vector<ExtraEngine> extras = {engine_of(entry.algorithm)};
  if (entry.algorithm == ListAlgorithm::sha512_or_blake2b512) {
    // sha512sum and b2sum write the same line: a file matching either sum is the one listed.
    // A libcrypto built without BLAKE2b can still find the SHA-512 match.
    try {
      (void)OpenSSL::Digest(evp_name(ListAlgorithm::blake2b512));
      extras.push_back(engine_of(ListAlgorithm::blake2b512));
    } catch (const OpenSSL::Digest::UnsupportedError& e) {
      read.blake2b_missing = message_of(e);
    }
  }
  read.outcome = read_once(entry.name, 0, extras, options);
  return read;
}

String errno_text(int32 value) {
  return os_code_message(platform::errno_error(value));
}

// A name as sha256sum -c shows it in a verdict: as it is, unless it holds a line end, in
// which case a backslash leads and backslashes and line ends are escaped ("\\", "\n"), so
// that the verdict stays one line. Where sha256sum would write a control character, a byte
// that is no UTF-8 or a character that messages escape raw, the name is escaped the same
// way, those characters as messages show them ("\t", "\e", "\xFF"): a list from elsewhere
// must not drive the terminal the verdicts are shown on.
String shown_name(const String& name) {
  String escaped;
  escaped.reserve(name.size() + 1);
  bool marked = false;
  size_t i = 0;
  while (i < name.size()) {
    const Utf8Char c = decode_utf8(name.data(), name.size(), i);
    const size_t length = c.length == 0 ? 1 : c.length;
    const String one = name.substr(i, length);
    i += length;
    // Escapes of messages alone: sha256sum writes these as they are.
    if (one == "\"" || one == "#") {
      escaped += one;
      continue;
    }
    const String shown = escape_for_message(one);
    if (shown != one && one != "\\") marked = true;
    escaped += shown;
  }
  return marked ? "\\" + escaped : name;
}

EntryOutcome unreadable(const String& name, std::string_view reason) {
  return {EntryOutcome::Verdict::unreadable, shown_name(name) + ": " + String(reason)};
}

// Why a file named in a list could not be read, in the few words coreutils uses, and whether
// it counts as missing: only a name that does not exist does, so that --ignore-missing never
// passes over a file it could not check.
EntryOutcome read_failure(platform::OsCode code, const String& name) {
  const platform::OsCondition condition = platform::condition_of(code);
  if (condition == platform::OsCondition::not_found) {
    // A name no file can have fails as a missing one does on some systems.
    if (platform::name_too_long(name)) {
      return unreadable(
          name, os_code_message(platform::windows_error(platform::winerror::kFilenameTooLong)));
    }
    // A path through a file fails as a missing folder does.
    if (platform::leads_through_file(name)) return unreadable(name, errno_text(ENOTDIR));
    EntryOutcome outcome = unreadable(name, errno_text(ENOENT));
    outcome.verdict = EntryOutcome::Verdict::missing;
    return outcome;
  }
  if (condition == platform::OsCondition::access_denied) {
    // A directory is refused at open as a file without the right is.
    return unreadable(name,
                      platform::names_directory(name) ? "Is a directory" : errno_text(EACCES));
  }
  return unreadable(name, os_code_message(code));
}

// What to say of a failed write of the verdicts: the C runtime's words for its code.
String write_failure_text(const Exception& error) {
  if (error.os_code) return os_code_message(platform::as_crt_errno(*error.os_code));
  // A stream without a handle (standard output closed before the start) is refused before
  // any system call, as the C runtime refuses a descriptor that is not open.
  if (dynamic_cast<const IO::Error*>(&error) == nullptr) return errno_text(EBADF);
  return message_of(error);
}

// Standard output took no more verdicts: the run ends, reported once.
struct OutputFailed {
  String text;
};

struct Options {
  int32 jobs = 0;  // 0: one per usable processor
  bool quiet = false;
  bool status = false;
  bool ignore_missing = false;
  std::vector<String> audits;  // --audit DIR, in their order
  std::vector<String> lists;
};

// What one list gave.
struct ListCounts {
  int64 entries = 0;  // well-formed lines
  int64 checked = 0;  // entries whose file was read to a verdict
  int64 mismatched = 0;
  int64 unreadable = 0;
  int64 malformed = 0;
  int64 unknown = 0;  // lines naming an algorithm this checker does not know
};

// One step of a list, taken in the list's order: an entry to check, or something the list
// itself gave (a malformed line, an unknown algorithm) to tell in its place among the
// verdicts.
struct ListStep {
  std::optional<ListEntry> entry;
  std::function<void()> tell;  // run in its turn, on the output's thread
};

class ListChecker {
 public:
  explicit ListChecker(const Options& options)
      : options_(options),
        output_(standard_output()),
        error_(standard_error()),
        progress_(error_, output_, platform::monotonic_milliseconds) {
    if (!options.audits.empty()) audit_ = std::make_unique<Audit>(options.audits);
    jobs_ = options.jobs > 0 ? options.jobs : platform::usable_processor_count();
    read_options_.engine_threads = jobs_;
    read_options_.block_devices = true;
    if (progress_.active()) {
      read_options_.on_read = [this](int64 count) { progress_.advance(count); };
    }
  }

  // Checks one list; false when anything in it failed.
  bool check_list(const String& list);
  // After every list: the audit's lines and counts; false when anything is new, moved or
  // missing, or a folder could not be walked. True when there is no audit.
  bool finish_audit();

 private:
  void check_line(ListParser& parser, const ListLine& line, const String& shown_list, int64 number,
                  ListCounts& counts, std::deque<ListStep>& steps);
  void malformed_line(const String& shown_list, int64 number, ListCounts& counts);
  // Counts one entry's outcome and writes its verdict.
  void report(const ListEntry& entry, const EntryOutcome& outcome, ListCounts& counts);
  // A verdict on standard output; a failure to write it raises OutputFailed.
  void say(const String& line);
  void error_line(const String& text) {
    try {
      error_.write_line(String(kProgram) + ": " + text);
    } catch (const Exception&) {
      // Nowhere left to tell; the exit status still does.
    }
  }
  void warn(int64 count, const char* one, const char* many) {
    if (count == 0) return;
    error_line("WARNING: " + std::to_string(count) + " " + (count == 1 ? one : many));
  }

  const Options& options_;
  IO::FileDescriptor& output_;
  IO::FileDescriptor& error_;
  std::unique_ptr<Audit> audit_;
  // Reads a list that is a file ahead for the status line's totals: its entries, and the
  // sizes of their files where a look by name gives one.
  void learn_totals(const String& list);

  int32 jobs_ = 1;
  OneReadOptions read_options_;
  JobProgress progress_;
};

void ListChecker::learn_totals(const String& list) {
  if (list == "-" || platform::size_by_name(list) < 0) return;  // a pipe is read once
  int64 entries = 0;
  int64 bytes = 0;
  try {
    ListReader reader;
    ListParser parser;
    const auto each_line = [&](const ListLine& line) {
      if (line.armour || line.too_long) return;
      const ParsedLine parsed = parser.parse(line.text, line.nul_ended);
      if (parsed.kind != ParsedLine::Kind::entry) return;
      ++entries;
      const int64 size = platform::size_by_name(parsed.entry.name);
      if (size > 0) bytes += size;
      progress_.tick();
    };
    const std::unique_ptr<IO::FileDescriptor> stream = File::open(list, "r", kPermissionBits);
    stream->set_read_buffering(false);
    const auto chunk = std::make_unique_for_overwrite<uint8[]>(kChunkSize);
    for (;;) {
      const int32 got = stream->read(Slice(chunk.get(), kChunkSize));
      if (got <= 0) break;
      reader.feed(reinterpret_cast<const char*>(chunk.get()), static_cast<size_t>(got), each_line);
    }
    reader.finish(each_line);
  } catch (const Exception&) {
    return;  // the check itself tells what is wrong with the list
  }
  progress_.add_total(entries, bytes);
}

void ListChecker::malformed_line(const String& shown_list, int64 number, ListCounts& counts) {
  // The first one is named; a list that is no list at all (a binary file given by mistake)
  // would otherwise fill the screen.
  if (counts.malformed++ == 0 && !options_.status) {
    error_line(shown_list + ": " + std::to_string(number) + ": improperly formatted line");
  }
}

void ListChecker::check_line(ListParser& parser, const ListLine& line, const String& shown_list,
                             int64 number, ListCounts& counts, std::deque<ListStep>& steps) {
  ParsedLine parsed = line.too_long ? ParsedLine{} : parser.parse(line.text, line.nul_ended);
  if (parsed.kind == ParsedLine::Kind::ignored) return;
  if (parsed.kind == ParsedLine::Kind::malformed) {
    steps.push_back(
        {{}, [this, &shown_list, number, &counts] { malformed_line(shown_list, number, counts); }});
    return;
  }
  if (parsed.kind == ParsedLine::Kind::unknown_algorithm) {
    steps.push_back({{}, [this, &shown_list, number, &counts, tag = parsed.algorithm] {
                       ++counts.unknown;
                       if (!options_.status) {
                         error_line(shown_list + ": " + std::to_string(number) +
                                    ": unknown algorithm " + escape_for_message(tag));
                       }
                     }});
    return;
  }
  steps.push_back({std::move(parsed.entry), {}});
}

void ListChecker::say(const String& line) {
  try {
    output_.write_line(line);
  } catch (const Exception& e) {
    // Reported once, here: the flush at exit must not meet the same bytes and report again.
    output_.drop_pending();
    throw OutputFailed{write_failure_text(e)};
  }
}

void ListChecker::report(const ListEntry& entry, const EntryOutcome& outcome, ListCounts& counts) {
  const String name = shown_name(entry.name);
  if (audit_) {
    audit_->note_entry(entry);
    // Its verdict waits for the walk: the file may have moved.
    if (outcome.verdict == EntryOutcome::Verdict::missing) {
      audit_->note_missing(entry, outcome.message);
      return;
    }
  }
  switch (outcome.verdict) {
    case EntryOutcome::Verdict::ok:
      ++counts.checked;
      if (!options_.quiet && !options_.status) say(name + ": OK");
      return;
    case EntryOutcome::Verdict::failed:
      ++counts.checked;
      ++counts.mismatched;
      if (options_.status) return;
      if (!outcome.message.empty()) error_line(outcome.message);
      say(name + ": FAILED");
      return;
    case EntryOutcome::Verdict::missing:
      if (options_.ignore_missing) return;
      [[fallthrough]];
    case EntryOutcome::Verdict::unreadable:
      ++counts.unreadable;
      if (options_.status) return;
      error_line(outcome.message);
      say(name + ": FAILED open or read");
      return;
  }
}

bool ListChecker::check_list(const String& list) {
  const bool from_input = list == "-";
  if (audit_ && !from_input) audit_->exclude_list(list);
  const String shown_list = from_input ? String("standard input") : escape_for_message(list);
  ListCounts counts;
  int64 number = 0;  // 64 bits: a list from a pipe may hold more than 2^31 lines
  ListReader reader;
  ListParser parser;
  // The steps of the chunks read so far that the runner has not taken yet: at most one
  // chunk's lines.
  std::deque<ListStep> steps;
  const auto each_line = [&](const ListLine& line) {
    number = checked_add(number, int64{1});
    if (line.armour) {
      if (number == 1 && reader.armour().clear_signed() && !options_.status) {
        const String verify = from_input ? String("-") : "\"" + shown_list + "\"";
        steps.push_back({{},
                         [this, text = shown_list +
                                       ": the OpenPGP signature was not "
                                       "verified (gpg --verify " +
                                       verify + " verifies it)"] { error_line(text); }});
      }
      return;
    }
    check_line(parser, line, shown_list, number, counts, steps);
  };

  std::unique_ptr<IO::FileDescriptor> stream;
  std::unique_ptr<uint8[]> chunk;
  bool ended = false;
  // The failure that ended the reading of the list: told after the verdicts of the entries
  // read before it.
  std::optional<String> list_failure;
  // Reads on until a step is ready or the list ends; a failure to read the list ends it.
  const auto read_more = [&] {
    try {
      if (!stream) {
        if (from_input) {
          IO::StreamOptions options;
          options.owns_descriptor = false;  // standard input stays the process's
          stream = std::make_unique<IO::FileDescriptor>(0, options);
        } else {
          stream = File::open(list, "r", kPermissionBits);
        }
        stream->set_read_buffering(false);
        chunk = std::make_unique_for_overwrite<uint8[]>(kChunkSize);
      }
      const int32 got = stream->read(Slice(chunk.get(), kChunkSize));
      if (got > 0) {
        reader.feed(reinterpret_cast<const char*>(chunk.get()), static_cast<size_t>(got),
                    each_line);
        return;
      }
      ended = true;
      reader.finish(each_line);
      // Lines skipped as armour that never ended were never read as entries.
      if (reader.armour().ended_inside()) {
        steps.push_back({{}, [&, last = number] { malformed_line(shown_list, last, counts); }});
      }
      if (!from_input) stream->close();
    } catch (const IO::Error& e) {
      // The list itself could not be read: whatever it held from here on goes unchecked.
      ended = true;
      list_failure = message_of(e);
    } catch (const ArgumentError& e) {
      ended = true;
      list_failure = message_of(e);  // a zero byte in the list's name
    }
  };

  if (progress_.active()) learn_totals(list);
  run_ordered<ListStep, EntryOutcome>(
      jobs_, kWindowPerWorker * jobs_,
      [&]() -> std::optional<ListStep> {
        while (steps.empty() && !ended) read_more();
        if (steps.empty()) return std::nullopt;
        ListStep step = std::move(steps.front());
        steps.pop_front();
        return step;
      },
      [&](ListStep& step) {
        return step.entry ? check_entry(*step.entry, read_options_) : EntryOutcome{};
      },
      [&](ListStep& step, EntryOutcome& outcome) {
        if (!step.entry) {
          step.tell();
          return;
        }
        ++counts.entries;
        progress_.file_done();
        report(*step.entry, outcome, counts);
        progress_.tick();
      },
      [this] { progress_.tick(); }, std::chrono::milliseconds(50));
  if (list_failure) {
    error_line(*list_failure);
    return false;
  }

  if (!options_.status) {
    if (counts.entries == 0) {
      error_line(shown_list + ": no properly formatted checksum lines found");
    } else {
      warn(counts.malformed, "line is improperly formatted", "lines are improperly formatted");
      warn(counts.unreadable, "listed file could not be read", "listed files could not be read");
      warn(counts.mismatched, "computed checksum did NOT match",
           "computed checksums did NOT match");
      if (counts.checked == 0 && counts.unreadable == 0) {
        error_line(shown_list + ": no file was verified");
      }
    }
  }
  return counts.checked > 0 && counts.mismatched == 0 && counts.unreadable == 0 &&
         counts.malformed == 0 && counts.unknown == 0;
}

bool ListChecker::finish_audit() {
  if (!audit_) return true;
  Audit::Sink sink;
  const bool quiet = options_.status;
  sink.new_file = [&](const String& path) {
    if (!quiet) say(shown_name(path) + ": NEW");
  };
  sink.moved = [&](const String& path, const String& old_name) {
    if (!quiet) say(shown_name(path) + ": MOVED from " + shown_name(old_name));
  };
  sink.missing = [&](const String& name, const String& message) {
    if (quiet) return;
    error_line(message);
    say(shown_name(name) + ": FAILED open or read");
  };
  sink.unwalked = [&](const String& path, platform::OsCode code) {
    if (!quiet) error_line(escape_for_message(path) + ": " + reason_text(code));
  };
  const Audit::Counts counts = audit_->finish(sink);
  if (!quiet) {
    error_line("audit: " + std::to_string(counts.new_files) + " new, " +
               std::to_string(counts.moved) + " moved, " + std::to_string(counts.missing) +
               " missing");
  }
  return counts.new_files == 0 && counts.moved == 0 && counts.missing == 0 && counts.unwalked == 0;
}

void write_help(IO::FileDescriptor& output) {
  output.write(Slice::of(String(
      "Usage: sixsum-check [OPTION]... [LIST]...\n"
      "Check the files a checksum list names against the sums it gives.\n"
      "With no LIST, or when LIST is -, the list is read from standard input.\n"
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
      "tag or its length (128 digits: SHA-512 or BLAKE2b-512, either matching). Each file\n"
      "is read once, every engine its line needs fed the same chunks; a file whose facts\n"
      "(identity, size, change time) after the read are not those at its open is FAILED,\n"
      "changed while it was read. A name escaped as sha256sum escapes it (a backslash\n"
      "first) is read in any form of line. An unknown tag is named and fails the run. As\n"
      "in sha256sum -c, the first untagged line fixes the separator (one space, or two)\n"
      "and the sum's length for the untagged lines after it. Sums may be in either case.\n"
      "Blank lines and lines starting with # are skipped. A name - is the file named -,\n"
      "never standard input.\n"
      "A UTF-8 byte-order mark is skipped and UTF-16 with its mark read as text; on Windows\n"
      "a line that is not UTF-8 is read in the ANSI code page. An OpenPGP clear-signed list\n"
      "is read without its armour; its signature is NOT verified (gpg --verify LIST does).\n"
      "A list whose first 256 KiB hold a zero byte is read as NUL-ended records, whose\n"
      "names may hold line ends; a comment there ends at its line end, and a record holding\n"
      "a list line after a line end (lists joined) is improperly formatted.\n"
      "\n"
      "  -j N              check N files at once (default: one per processor); the\n"
      "                    verdicts come in the list's order whatever N is\n"
      "  --quiet           write no OK verdict\n"
      "  --status          write nothing; the exit status alone tells\n"
      "  --ignore-missing  no verdict and no failure for a file that does not exist\n"
      "  --audit DIR       after the verdicts, walk DIR (more than one may be given) and\n"
      "                    tell each regular file no entry names: NAME: NEW, or\n"
      "                    NAME: MOVED from OLD when its sums are those of an entry\n"
      "                    whose file is missing (that entry then gets no verdict of\n"
      "                    its own); the lists checked are never new. The missing\n"
      "                    entries no file matched follow, in list order, then the\n"
      "                    counts on standard error. Names are compared as written,\n"
      "                    less ./ parts (on Windows \\ is /, and letter case is\n"
      "                    ignored): give DIR as the list's names start. Not with\n"
      "                    --ignore-missing\n"
      "  --help            write this help and end\n"
      "  --version         write the version and end\n"
      "\n"
      "Each file gets one verdict line: NAME: OK, NAME: FAILED, or NAME: FAILED open or read,\n"
      "the name as sha256sum -c shows it (a backslash first and escapes when it holds a line\n"
      "end or another control character). Only files and block devices are read: a FIFO, a\n"
      "socket or a character device is FAILED open or read, not a regular file. Only a name\n"
      "that does not exist counts as missing for --ignore-missing.\n"
      "Exit status: 0 when every list held at least one checked entry and every line was\n"
      "well formed, and every file was read and matched, and, with --audit, nothing was\n"
      "new, moved or missing; 1 otherwise.\n")));
}

}  // namespace

EntryOutcome check_entry(const ListEntry& entry) {
  OneReadOptions options;
  options.block_devices = true;
  return check_entry(entry, options);
}

EntryOutcome check_entry(const ListEntry& entry, const OneReadOptions& options) {
  // A name with a zero byte in it (GNU lists cannot escape one away) opens nothing.
  if (entry.name.find('\0') != String::npos) return unreadable(entry.name, errno_text(EINVAL));
  ReadSums read;
  try {
    read = read_sums(entry, options);
  } catch (const OpenSSL::Digest::UnsupportedError& e) {
    // A digest this build's libcrypto lacks: the file could not be checked.
    return unreadable(entry.name, message_of(e));
  }
  const OneReadOutcome& outcome = read.outcome;
  switch (outcome.status) {
    case OneReadOutcome::Status::read:
    case OneReadOutcome::Status::excluded:  // no file is excluded from a check
      break;
    case OneReadOutcome::Status::not_regular:
      return unreadable(entry.name, "not a regular file");
    case OneReadOutcome::Status::failed:
      return read_failure(outcome.code, entry.name);
    case OneReadOutcome::Status::changed:
      // The bytes read are no one content: nothing to vouch for.
      return failed(shown_name(entry.name) + ": changed while it was read");
  }
  if (entry.format == ListEntry::Format::sixsum) {
    return outcome.sums == entry.sums ? EntryOutcome{} : failed();
  }
  if (outcome.extra_sums[0] == entry.sums[0]) return {};
  if (entry.algorithm == ListAlgorithm::sha512_or_blake2b512) {
    if (outcome.extra_sums.size() > 1 && outcome.extra_sums[1] == entry.sums[0]) return {};
    // Never called corrupt for want of the other digest: it could not be checked.
    if (!read.blake2b_missing.empty()) return unreadable(entry.name, read.blake2b_missing);
  }
  return failed();
}

void run_list_check(const ArgumentList& argument_list) {
  Options options;
  bool options_end = false;
  for (size_t i = 0; i < argument_list.size(); ++i) {
    const String& argument = argument_list[i];
    if (options_end || argument == "-" || argument.empty() || argument[0] != '-') {
      options.lists.push_back(argument);
    } else if (argument.rfind("-j", 0) == 0 || argument == "--jobs" ||
               argument.rfind("--jobs=", 0) == 0) {
      // The count: the rest of the word (-j4, --jobs=4) or the next word.
      const size_t prefix = argument[1] == '-' ? std::size("--jobs") - 1 : 2;
      String value;
      if (argument.size() > prefix) {
        value =
            argument.substr(argument[prefix] == '=' && argument[1] == '-' ? prefix + 1 : prefix);
      } else if (i + 1 < argument_list.size()) {
        value = argument_list[++i];
      } else {
        usage_failure(kProgram, "option requires an argument -- 'j'");
        return;
      }
      const std::optional<int32> count = job_count(value);
      if (!count) {
        usage_failure(kProgram, "invalid number of jobs: '" + escape_for_message(value) + "'");
        return;
      }
      options.jobs = *count;
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "--quiet") {
      options.quiet = true;
    } else if (argument == "--status") {
      options.status = true;
    } else if (argument == "--ignore-missing") {
      options.ignore_missing = true;
    } else if (argument == "--audit" || argument.starts_with("--audit=")) {
      if (argument == "--audit" && i + 1 == argument_list.size()) {
        usage_failure(kProgram, "option '--audit' requires an argument");
        return;
      }
      options.audits.push_back(argument == "--audit" ? argument_list[++i] : argument.substr(8));
    } else if (argument == "--help") {
      write_help(standard_output());
      return;
    } else if (argument == "--version") {
      standard_output().write_line(String(kProgram) + " " + SIXSUM_VERSION);
      return;
    } else {
      usage_failure(kProgram, "unrecognized option '" + escape_for_message(argument) + "'");
      return;
    }
  }
  if (!options.audits.empty() && options.ignore_missing) {
    // An audit is the search for what went missing: it would pass over it.
    usage_failure(kProgram, "--audit and --ignore-missing cannot be used together");
    return;
  }
  if (options.lists.empty()) options.lists.push_back("-");
  ListChecker checker(options);
  bool all_good = true;
  try {
    for (const String& list : options.lists) {
      if (!checker.check_list(list)) all_good = false;
    }
    if (!checker.finish_audit()) all_good = false;
  } catch (const OutputFailed& failure) {
    // Verdicts that cannot be written are no check: the run ends here, and says why once.
    try {
      standard_error().write_line(String(kProgram) + ": write error: " + failure.text);
    } catch (const Exception&) {
      // Nowhere left to tell; the exit status still does.
    }
    all_good = false;
  }
  if (!all_good) set_job_failed();
}
