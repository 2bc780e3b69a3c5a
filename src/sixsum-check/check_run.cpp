#include "sixsum-check/check_run.h"

#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "jobs/job_status.h"
#include "base/message_text.h"
#include "base/utf.h"
#include "sixsum-check/audit.h"
#include "sixsum-check/check_options.h"
#include "sixsum-check/entry_check.h"
#include "jobs/reasons.h"
#include "lists/shown_name.h"
#include "lists/list_reader.h"
#include "jobs/one_read.h"
#include "jobs/ordered_runner.h"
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

namespace {

constexpr const char* kProgram = "sixsum-check";
constexpr uint16 kPermissionBits = 0644;
// Lists are read in chunks, each line checked as soon as it is whole.
constexpr int32 kChunkSize = 32768;

String message_of(const Exception& error) {
  return error.message() ? *error.message() : String();
}

String errno_text(int32 value) {
  return os_code_message(platform::errno_error(value));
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
  explicit ListChecker(const CheckOptions& options)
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

  const CheckOptions& options_;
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
          return true;
        }
        ++counts.entries;
        progress_.file_done();
        report(*step.entry, outcome, counts);
        progress_.tick();
        return true;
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
    if (!quiet) error_line(escape_for_message(path) + ": " + failure_reason(code, path, Opened::folder).text);
  };
  const Audit::Counts counts = audit_->finish(sink);
  if (!quiet) {
    error_line("audit: " + std::to_string(counts.new_files) + " new, " +
               std::to_string(counts.moved) + " moved, " + std::to_string(counts.missing) +
               " missing");
  }
  return counts.new_files == 0 && counts.moved == 0 && counts.missing == 0 && counts.unwalked == 0;
}

}  // namespace

int32 run_list_check(const ArgumentList& argument_list) {
  const std::variant<CheckOptions, int32> read = read_check_options(argument_list);
  if (const int32* status = std::get_if<int32>(&read)) return *status;
  const CheckOptions& options = std::get<CheckOptions>(read);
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
  return all_good ? 0 : 1;
}
