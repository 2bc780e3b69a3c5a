#include "check/list_check.h"

#include <cerrno>
#include <memory>
#include <optional>

#include "app/checksum_run.h"
#include "base/message_text.h"
#include "base/utf.h"
#include "check/audit.h"
#include "check/list_text.h"
#include "digest/openssl_digest.h"
#include "digest/sixsum_line.h"
#include "errors/checked.h"
#include "errors/os_errors.h"
#include "io/file.h"
#include "io/standard_streams.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/text.h"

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

// Two engines fed the same bytes: a sum that may be either of two digests is checked in one
// read of the file.
class BothDigests : public Digest {
 public:
  BothDigests(Digest& first, Digest& second) : first_(first), second_(second) {}
  int32 result_size() override { return 0; }

 protected:
  void update_hook(const uint8* data, int32 size) override {
    first_.update(Slice::read_only(data, size));
    second_.update(Slice::read_only(data, size));
  }
  void finish_hook(Slice) override {}

 private:
  Digest& first_;
  Digest& second_;
};

EntryOutcome failed(String message = {}) {
  return {EntryOutcome::Verdict::failed, std::move(message)};
}

// found: set once the file has been opened and read through, so that a failure after that
// (the file moved away between two passes) is never taken for a file that does not exist.
bool check_sums(const ListEntry& entry, bool& found) {
  if (entry.algorithm == ListAlgorithm::sha512_or_blake2b512 &&
      entry.format != ListEntry::Format::sixsum) {
    // sha512sum and b2sum write the same line: a file matching either sum is the one listed.
    OpenSSL::Digest sha512(evp_name(ListAlgorithm::sha512));
    std::unique_ptr<OpenSSL::Digest> blake2b;
    std::optional<OpenSSL::Digest::UnsupportedError> no_blake2b;
    try {
      blake2b = std::make_unique<OpenSSL::Digest>(evp_name(ListAlgorithm::blake2b512));
    } catch (const OpenSSL::Digest::UnsupportedError& e) {
      // A libcrypto built without BLAKE2b can still find the SHA-512 match.
      no_blake2b = e;
    }
    PassRecord record;
    if (blake2b) {
      BothDigests both(sha512, *blake2b);
      record =
          update_from_file(both, entry.name, nullptr, nullptr, Fingerprinting::off, Inputs::files);
    } else {
      record = update_from_file(sha512, entry.name, nullptr, nullptr, Fingerprinting::off,
                                Inputs::files);
    }
    check_same_file(record, record, entry.name);
    if (sha512.finish_hex() == entry.sums[0]) return true;
    // Never called corrupt for want of the other digest: it could not be checked.
    if (no_blake2b) throw *no_blake2b;
    return blake2b->finish_hex() == entry.sums[0];
  }
  if (entry.format != ListEntry::Format::sixsum) {
    OpenSSL::Digest engine(evp_name(entry.algorithm));
    const PassRecord record =
        update_from_file(engine, entry.name, nullptr, nullptr, Fingerprinting::off, Inputs::files);
    // One pass: the file must have stood still while it was read.
    check_same_file(record, record, entry.name);
    return engine.finish_hex() == entry.sums[0];
  }
  PassRecord first;
  for (size_t pass = 0; pass < sixsum_line::kFieldCount; ++pass) {
    const std::unique_ptr<Digest> engine = sixsum_line::kFields[pass].make();
    const PassRecord record =
        update_from_file(*engine, entry.name, nullptr, pass == 0 ? nullptr : &first,
                         Fingerprinting::on, Inputs::files);
    if (pass == 0) {
      first = record;
      found = true;
    } else {
      check_same_file(first, record, entry.name);
    }
    // One sum off is enough for the verdict; the passes after it would only cost time.
    if (engine->finish_hex() != entry.sums[pass]) return false;
  }
  return true;
}

String message_of(const Exception& error) {
  return error.message() ? *error.message() : String();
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
// passes over a file it could not check. found: the file was opened and read before, so it
// went away while it was checked.
EntryOutcome read_failure(const Exception& error, const String& name, bool found) {
  if (dynamic_cast<const FileNotRegularError*>(&error) != nullptr) {
    return unreadable(name, "not a regular file");
  }
  if (!error.os_code) return unreadable(name, message_of(error));
  const platform::OsCode code = *error.os_code;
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
    if (!found) outcome.verdict = EntryOutcome::Verdict::missing;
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

class ListChecker {
 public:
  explicit ListChecker(const Options& options)
      : options_(options), output_(standard_output()), error_(standard_error()) {
    if (!options.audits.empty()) audit_ = std::make_unique<Audit>(options.audits);
  }

  // Checks one list; false when anything in it failed.
  bool check_list(const String& list);
  // After every list: the audit's lines and counts; false when anything is new, moved or
  // missing, or a folder could not be walked. True when there is no audit.
  bool finish_audit();

 private:
  void check_line(ListParser& parser, std::string_view line, bool too_long, bool nul_ended,
                  const String& shown_list, int64 number, ListCounts& counts);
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
};

void ListChecker::malformed_line(const String& shown_list, int64 number, ListCounts& counts) {
  // The first one is named; a list that is no list at all (a binary file given by mistake)
  // would otherwise fill the screen.
  if (counts.malformed++ == 0 && !options_.status) {
    error_line(shown_list + ": " + std::to_string(number) + ": improperly formatted line");
  }
}

void ListChecker::check_line(ListParser& parser, std::string_view line, bool too_long,
                             bool nul_ended, const String& shown_list, int64 number,
                             ListCounts& counts) {
  const ParsedLine parsed = too_long ? ParsedLine{} : parser.parse(line, nul_ended);
  if (parsed.kind == ParsedLine::Kind::ignored) return;
  if (parsed.kind == ParsedLine::Kind::malformed) {
    malformed_line(shown_list, number, counts);
    return;
  }
  if (parsed.kind == ParsedLine::Kind::unknown_algorithm) {
    ++counts.unknown;
    if (!options_.status) {
      error_line(shown_list + ": " + std::to_string(number) + ": unknown algorithm " +
                 escape_for_message(parsed.algorithm));
    }
    return;
  }
  ++counts.entries;
  report(parsed.entry, check_entry(parsed.entry), counts);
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
  ListDecoder decoder;
  LineSplitter splitter;
  ListParser parser;
  ClearSignedReader armour;
  String text;  // the chunk's bytes as UTF-8 text
  String ansi;  // a line read in the ANSI code page
  const auto each_line = [&](std::string_view line, bool too_long) {
    number = checked_add(number, int64{1});
    const bool nul_ended = splitter.nul_ended();
    if (!too_long && !nul_ended) {
      const std::optional<std::string_view> kept = armour.take(line);
      if (!kept) {
        if (number == 1 && armour.clear_signed() && !options_.status) {
          const String verify = from_input ? String("-") : "\"" + shown_list + "\"";
          error_line(shown_list + ": the OpenPGP signature was not verified (gpg --verify " +
                     verify + " verifies it)");
        }
        return;
      }
      line = *kept;
    }
    if (!too_long && decoder.encoding() == ListDecoder::Encoding::bytes && !is_utf8(line)) {
      // Windows programs write lists without a mark in the ANSI code page.
      ansi = platform::ansi_to_utf8(line);
      line = ansi;
    }
    check_line(parser, line, too_long, nul_ended, shown_list, number, counts);
  };
  const auto feed = [&](const char* data, size_t size) {
    text.clear();
    decoder.feed(data, size, text);
    splitter.feed(text.data(), text.size(), each_line);
  };
  try {
    std::unique_ptr<IO::FileDescriptor> stream;
    if (from_input) {
      IO::StreamOptions options;
      options.owns_descriptor = false;  // standard input stays the process's
      stream = std::make_unique<IO::FileDescriptor>(0, options);
    } else {
      stream = File::open(list, "r", kPermissionBits);
    }
    stream->set_read_buffering(false);
    const auto chunk = std::make_unique_for_overwrite<uint8[]>(kChunkSize);
    const Slice whole(chunk.get(), kChunkSize);
    for (;;) {
      const int32 got = stream->read(whole);
      if (got <= 0) break;
      feed(reinterpret_cast<const char*>(chunk.get()), static_cast<size_t>(got));
    }
    text.clear();
    decoder.finish(text);
    splitter.feed(text.data(), text.size(), each_line);
    splitter.finish(each_line);
    // Lines skipped as armour that never ended were never read as entries.
    if (armour.ended_inside()) malformed_line(shown_list, number, counts);
    if (!from_input) stream->close();
  } catch (const IO::Error& e) {
    // The list itself could not be read: whatever it held from here on goes unchecked.
    error_line(message_of(e));
    return false;
  } catch (const ArgumentError& e) {
    error_line(message_of(e));  // a zero byte in the list's name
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
      "  ADLER32 CRC32 MD5 SHA1 SHA256 SHA512 NAME   as sixsum writes them: all six\n"
      "                                              checked, the file read six times\n"
      "                                              and required to stay one content\n"
      "  SUM  NAME, SUM *NAME, SUM NAME              as sha256sum, b2sum and the like\n"
      "                                              write them\n"
      "  SHA256 (NAME) = SUM                         as sha256sum --tag and BSD write them\n"
      "  SHA2-256(NAME)= SUM                         as openssl dgst writes them\n"
      "A sum is MD5, SHA-1, SHA-224, SHA-256, SHA-384, SHA-512 or BLAKE2b-512, known by its\n"
      "tag or its length (128 digits: SHA-512 or BLAKE2b-512, either matching); its file is\n"
      "read once. An unknown tag is named and fails the run. As in sha256sum -c, the first\n"
      "untagged line fixes the separator (one space, or two) and the sum's length for the\n"
      "untagged lines after it. Sums may be in either case. Blank lines and lines starting\n"
      "with # are skipped. A name - is the file named -, never standard input.\n"
      "A UTF-8 byte-order mark is skipped and UTF-16 with its mark read as text; on Windows\n"
      "a line that is not UTF-8 is read in the ANSI code page. An OpenPGP clear-signed list\n"
      "is read without its armour; its signature is NOT verified (gpg --verify LIST does).\n"
      "A list whose first 256 KiB hold a zero byte is read as NUL-ended records, whose\n"
      "names may hold line ends; a comment there ends at its line end, and a record holding\n"
      "a list line after a line end (lists joined) is improperly formatted.\n"
      "\n"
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
  bool found = false;
  try {
    if (check_sums(entry, found)) return {};
    return failed();
  } catch (const ContentChangedError& e) {
    return failed(message_of(e));
  } catch (const IO::Error& e) {
    // File::Error derives from IO::Error: the open's failures arrive here too.
    return read_failure(e, entry.name, found);
  } catch (const ArgumentError&) {
    // A name with a zero byte in it (GNU lists cannot escape one away) opens nothing.
    return unreadable(entry.name, errno_text(EINVAL));
  } catch (const OpenSSL::Digest::UnsupportedError& e) {
    // A digest this build's libcrypto lacks: the file could not be checked.
    return unreadable(entry.name, message_of(e));
  }
}

void run_list_check(const ArgumentList& argument_list) {
  Options options;
  bool options_end = false;
  const auto usage_error = [](const String& text) {
    standard_error().write_line(String(kProgram) + ": " + text + "\nTry '" + kProgram +
                                " --help' for more information.");
    set_job_failed();
  };
  for (auto next = argument_list.begin(); next != argument_list.end();) {
    const String& argument = *next++;
    if (options_end || argument == "-" || argument.empty() || argument[0] != '-') {
      options.lists.push_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "--quiet") {
      options.quiet = true;
    } else if (argument == "--status") {
      options.status = true;
    } else if (argument == "--ignore-missing") {
      options.ignore_missing = true;
    } else if (argument == "--audit" || argument.starts_with("--audit=")) {
      if (argument == "--audit" && next == argument_list.end()) {
        usage_error("option '--audit' requires an argument");
        return;
      }
      options.audits.push_back(argument == "--audit" ? *next++ : argument.substr(8));
    } else if (argument == "--help") {
      write_help(standard_output());
      return;
    } else if (argument == "--version") {
      standard_output().write_line(String(kProgram) + " " + SIXSUM_VERSION);
      return;
    } else {
      standard_error().write_line(String(kProgram) + ": unrecognized option '" +
                                  escape_for_message(argument) + "'\nTry '" + kProgram +
                                  " --help' for more information.");
      set_job_failed();
      return;
    }
  }
  if (!options.audits.empty() && options.ignore_missing) {
    // An audit is the search for what went missing: it would pass over it.
    usage_error("--audit and --ignore-missing cannot be used together");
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
