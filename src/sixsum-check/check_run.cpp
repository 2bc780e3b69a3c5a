#include "sixsum-check/check_run.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>

#include "base/message_text.h"
#include "errors/os_errors.h"
#include "io/standard_streams.h"
#include "io/status_line.h"
#include "jobs/job_status.h"
#include "jobs/one_read.h"
#include "jobs/ordered_runner.h"
#include "jobs/reasons.h"
#include "jobs/worker_pool.h"
#include "lists/shown_name.h"
#include "platform/clock.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/processors.h"
#include "sixsum-check/audit.h"
#include "sixsum-check/check_options.h"
#include "sixsum-check/entry_check.h"
#include "sixsum-check/list_steps.h"
#include "sixsum-check/verdicts.h"

namespace {

constexpr const char* kProgram = "sixsum-check";

// What one list gave.
struct ListCounts {
  int64 entries = 0;  // well-formed lines
  int64 checked = 0;  // entries whose file was read to a verdict
  int64 mismatched = 0;
  int64 unreadable = 0;
  int64 malformed = 0;
  int64 unknown = 0;             // lines naming an algorithm this checker does not know
  bool list_unreadable = false;  // the list itself could not be read to its end
};

class ListChecker {
 public:
  explicit ListChecker(const CheckOptions& options);

  // Checks one list; false when anything in it failed, or the verdicts could not be written.
  bool check_list(const NamedPath& named);
  // After every list: the audit's lines and counts; false when anything is new, moved or
  // missing, or a folder could not be walked. True when there is no audit.
  bool finish_audit();
  // Why standard output took no more verdicts, once it has refused one: the run then ends.
  const std::optional<String>& write_failure() const { return write_failure_; }
  // On a terminal, the line that ends the run: what every list gave, and the time it took.
  void write_summary();
  // What is left of the verdicts to standard output, at the end of the run.
  void flush_output();

 private:
  // Tells the step's notices and writes its entry's verdict; false once the output failed.
  bool release(const ListStep& step, const EntryOutcome& outcome, const String& list,
               ListCounts& counts);
  void tell(const ListNotice& notice, const String& list, ListCounts& counts);
  // Counts one entry's outcome and writes its verdict.
  void report(const ListEntry& entry, const EntryOutcome& outcome, ListCounts& counts);
  // The warnings after a list's verdicts; whether the list passed.
  bool summarise(const String& shown_list, const ListCounts& counts);
  // Reads a list that is a file ahead for the status line's totals: its entries, and the
  // sizes of their files where a look by name gives one.
  void learn_totals(const String& list);
  // A verdict on standard output. Once one could not be written, nothing more is.
  void say(const String& line);
  // Keeps why standard output took no more; a reader that has gone ends the process.
  void output_failed(const Exception& error);
  void reader_gone();
  void error_line(const String& text);
  void warn(int64 count, const char* one, const char* many);

  const CheckOptions& options_;
  IO::FileDescriptor& output_;
  IO::FileDescriptor& error_;
  std::unique_ptr<Audit> audit_;
  std::optional<String> write_failure_;
  // The verdicts of every list, for the summary.
  struct Totals {
    int64 ok = 0;
    int64 failed = 0;
    int64 missing = 0;
    int64 unreadable = 0;
  } totals_;
  int64 start_ = 0;
  bool summary_ = false;  // standard error is a terminal the job's status line is drawn on
  int32 jobs_ = 1;
  // Every thread of the job, the large files' engines included, is one of the pool's.
  std::unique_ptr<WorkerPool> pool_;
  OneReadOptions read_options_;
  JobProgress progress_;
};

ListChecker::ListChecker(const CheckOptions& options)
    : options_(options),
      output_(standard_output()),
      error_(standard_error()),
      progress_(error_, output_, platform::monotonic_milliseconds) {
  if (!options.audits.empty()) {
    audit_ = std::make_unique<Audit>(options.audits);
    audit_->set_exclusions(options.excluded);
  }
  summary_ = progress_.active() && !options.status;
  if (summary_) start_ = platform::monotonic_milliseconds();
  jobs_ = options.jobs > 0 ? options.jobs : platform::usable_processor_count();
  pool_ = std::make_unique<WorkerPool>(jobs_);
  read_options_.engine_threads = jobs_;
  read_options_.pool = pool_.get();
  read_options_.block_devices = true;
  if (progress_.active()) {
    read_options_.on_read = [this](int64 count) { progress_.advance(count); };
  }
}

void ListChecker::error_line(const String& text) {
  try {
    error_.write_line(String(kProgram) + ": " + text);
  } catch (const Exception&) {
    // Nowhere left to tell; the exit status still does.
  }
}

void ListChecker::warn(int64 count, const char* one, const char* many) {
  if (count == 0) return;
  error_line("WARNING: " + std::to_string(count) + " " + (count == 1 ? one : many));
}

void ListChecker::say(const String& line) {
  if (write_failure_) return;
  try {
    output_.write_line(line);
  } catch (const Exception& error) {
    output_failed(error);
  }
  if (output_.reader_gone()) reader_gone();
}

void ListChecker::flush_output() {
  if (write_failure_) return;
  try {
    output_.flush();
  } catch (const Exception& error) {
    output_failed(error);
  }
  if (output_.reader_gone()) reader_gone();
}

void ListChecker::reader_gone() {
  // The check ends as the peers end when their reader has gone: by SIGPIPE where the process
  // was started with its default action; else (returned) the write failed, and says so.
  platform::end_by_broken_pipe();
  if (!write_failure_) write_failure_ = os_code_message(platform::errno_error(EPIPE));
}

void ListChecker::output_failed(const Exception& error) {
  // Reported once, by the run: the flush at exit must not meet the same bytes again.
  output_.drop_pending();
  {
    if (error.os_code) {
      if (platform::condition_of(*error.os_code) == platform::OsCondition::pipe_closing) {
        reader_gone();
        return;
      }
      write_failure_ = os_code_message(platform::as_crt_errno(*error.os_code));
    } else if (!platform::usable_handle(output_.descriptor())) {
      // Standard output was closed before the start: refused before any system call, as
      // the C runtime refuses a descriptor that is not open.
      write_failure_ = os_code_message(platform::errno_error(EBADF));
    } else {
      write_failure_ = error.message() ? *error.message() : String();
    }
  }
}

void ListChecker::learn_totals(const String& list) {
  if (list == "-" || platform::size_by_name(list) < 0) return;  // a pipe is read once
  int64 entries = 0;
  int64 bytes = 0;
  ListSteps steps(list);
  while (const std::optional<ListStep> step = steps.next()) {
    if (!step->entry) continue;
    ++entries;
    const int64 size = platform::size_by_name(step->entry->name);
    if (size > 0) bytes += size;
    progress_.tick();
  }
  progress_.add_total(entries, bytes);
}

void ListChecker::tell(const ListNotice& notice, const String& list, ListCounts& counts) {
  if (options_.status && notice.kind != ListNotice::Kind::unreadable) {
    if (notice.kind == ListNotice::Kind::malformed) counts.malformed += notice.lines;
    if (notice.kind == ListNotice::Kind::unknown_algorithm) ++counts.unknown;
    return;
  }
  const String shown_list = list == "-" ? String("standard input") : escape_for_message(list);
  const auto where = [&](int64 line) { return shown_list + ": " + std::to_string(line) + ": "; };
  switch (notice.kind) {
    case ListNotice::Kind::malformed: {
      // The first one is named, or every one with --warn: a list that is no list at all (a
      // binary file given by mistake) would otherwise fill the screen.
      const int64 named = options_.warn ? notice.lines : (counts.malformed == 0 ? 1 : 0);
      for (int64 i = 0; i < named; ++i) {
        error_line(where(notice.line + i) + "improperly formatted line");
      }
      counts.malformed += notice.lines;
      return;
    }
    case ListNotice::Kind::unknown_algorithm:
      ++counts.unknown;
      error_line(where(notice.line) + "unknown algorithm " + escape_for_message(notice.text));
      return;
    case ListNotice::Kind::unverified_signature: {
      const String verify = list == "-" ? String("-") : "\"" + shown_list + "\"";
      error_line(shown_list + ": the OpenPGP signature was not verified (gpg --verify " + verify +
                 " verifies it)");
      return;
    }
    case ListNotice::Kind::unreadable:
      counts.list_unreadable = true;
      error_line(notice.text);
      return;
  }
}

void ListChecker::report(const ListEntry& entry, const EntryOutcome& outcome, ListCounts& counts) {
  if (audit_) {
    // Its verdict waits for the walk: the file may have moved.
    if (outcome.verdict == EntryOutcome::Verdict::missing) {
      audit_->note_missing(entry, outcome.message);
      return;
    }
    audit_->note_entry(entry);
  }
  switch (outcome.verdict) {
    case EntryOutcome::Verdict::ok:
      ++totals_.ok;
      ++counts.checked;
      if (!options_.quiet && !options_.status) say(verdict_line(outcome.verdict, entry.name));
      return;
    case EntryOutcome::Verdict::failed:
      ++totals_.failed;
      ++counts.checked;
      ++counts.mismatched;
      if (options_.status) return;
      if (!outcome.message.empty()) error_line(outcome.message);
      say(verdict_line(outcome.verdict, entry.name));
      return;
    case EntryOutcome::Verdict::missing:
      if (options_.ignore_missing) return;
      ++totals_.missing;
      ++counts.unreadable;
      if (options_.status) return;
      error_line(outcome.message);
      say(verdict_line(outcome.verdict, entry.name));
      return;
    case EntryOutcome::Verdict::unreadable:
      ++totals_.unreadable;
      ++counts.unreadable;
      if (options_.status) return;
      error_line(outcome.message);
      say(verdict_line(outcome.verdict, entry.name));
      return;
  }
}

bool ListChecker::release(const ListStep& step, const EntryOutcome& outcome, const String& list,
                          ListCounts& counts) {
  for (const ListNotice& notice : step.notices) tell(notice, list, counts);
  if (step.entry) {
    ++counts.entries;
    progress_.file_done();
    report(*step.entry, outcome, counts);
    progress_.tick();
  }
  return !write_failure_;
}

bool ListChecker::summarise(const String& shown_list, const ListCounts& counts) {
  if (!options_.status) {
    if (counts.entries == 0) {
      error_line(shown_list + ": no properly formatted checksum lines found");
    } else {
      warn(counts.malformed, "line is improperly formatted", "lines are improperly formatted");
      warn(counts.unreadable, "listed file could not be read", "listed files could not be read");
      warn(counts.mismatched, "computed checksum did NOT match",
           "computed checksums did NOT match");
      // As sha256sum -c --ignore-missing says it too when no file it read matched: a folder
      // listed, or every file changed, is no verified file either.
      const bool none_ok = counts.checked == counts.mismatched;
      if ((counts.checked == 0 && counts.unreadable == 0) || (options_.ignore_missing && none_ok)) {
        error_line(shown_list + ": no file was verified");
      }
    }
  }
  return counts.checked > 0 && counts.mismatched == 0 && counts.unreadable == 0 &&
         counts.malformed == 0 && counts.unknown == 0;
}

bool ListChecker::check_list(const NamedPath& named) {
  const String& list = named.path;
  if (audit_ && list != "-" && !named.failure) audit_->exclude_list(list);
  if (progress_.active() && !named.failure) learn_totals(list);
  ListCounts counts;
  ListSteps steps(list, named.failure);
  run_ordered<ListStep, EntryOutcome>(
      *pool_, kWindowPerWorker * jobs_, [&] { return steps.next(); },
      [&](ListStep& step) {
        const Mismatch on_mismatch = options_.read_once ? Mismatch::failed : Mismatch::read_again;
        return step.entry ? check_entry(*step.entry, read_options_, on_mismatch) : EntryOutcome{};
      },
      [&](ListStep& step, EntryOutcome& outcome) { return release(step, outcome, list, counts); },
      [this] { progress_.tick(); }, std::chrono::milliseconds(50));
  if (write_failure_ || counts.list_unreadable) return false;
  return summarise(list == "-" ? String("standard input") : escape_for_message(list), counts);
}

// A count as people read a large one: 41,814.
String grouped(int64 count) {
  const String digits = std::to_string(count);
  String text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

void ListChecker::write_summary() {
  if (!summary_) return;
  const String time =
      " in " + format_duration((platform::monotonic_milliseconds() - start_ + 500) / 1000);
  const Totals& t = totals_;
  if (t.failed == 0 && t.missing == 0 && t.unreadable == 0) {
    error_line(grouped(t.ok) + (t.ok == 1 ? " file OK" : " files OK") + time);
    return;
  }
  String line;
  const auto add = [&line](int64 count, const char* what) {
    if (count == 0) return;
    line += (line.empty() ? "" : ", ") + grouped(count) + " " + what;
  };
  add(t.failed, "FAILED");
  add(t.missing, "missing");
  add(t.unreadable, "unreadable");
  line += ", " + grouped(t.ok) + " OK";
  error_line(line + time);
}

bool ListChecker::finish_audit() {
  if (!audit_) return true;
  Audit::Sink sink;
  const bool quiet = options_.status;
  sink.new_file = [&](const String& path) {
    if (!quiet) say(new_file_line(path));
  };
  sink.moved = [&](const String& path, const String& old_name) {
    if (!quiet) say(moved_line(path, old_name));
  };
  sink.missing = [&](const String& name, const String& message) {
    if (quiet) return;
    error_line(message);
    say(verdict_line(EntryOutcome::Verdict::missing, name));
  };
  sink.unwalked = [&](const String& path, platform::OsCode code) {
    if (quiet) return;
    error_line(escape_for_message(path) + ": " + failure_reason(code, path, Opened::folder).text);
  };
  sink.not_audited = [&](const String& path, const char* what) {
    if (!quiet) error_line(escape_for_message(path) + ": not audited (" + what + ")");
  };
  const Audit::Counts counts = audit_->finish(sink);
  if (!quiet) {
    String line = "audit: " + std::to_string(counts.new_files) + " new, " +
                  std::to_string(counts.moved) + " moved, " + std::to_string(counts.missing) +
                  " missing";
    if (counts.not_audited > 0) line += ", " + std::to_string(counts.not_audited) + " not audited";
    error_line(line);
  }
  // What was not audited is told; only --strict makes it fail the run.
  return counts.new_files == 0 && counts.moved == 0 && counts.missing == 0 &&
         counts.unwalked == 0 && (counts.not_audited == 0 || !options_.strict);
}

}  // namespace

int32 run_list_check(const ArgumentList& argument_list) {
  const std::variant<CheckOptions, int32> read = read_check_options(argument_list);
  if (const int32* status = std::get_if<int32>(&read)) return *status;
  const CheckOptions& options = std::get<CheckOptions>(read);
  ListChecker checker(options);
  bool all_good = true;
  for (const NamedPath& list : options.lists) {
    if (!checker.check_list(list)) all_good = false;
    if (checker.write_failure()) break;
  }
  if (!checker.write_failure() && !checker.finish_audit()) all_good = false;
  if (!checker.write_failure()) checker.flush_output();
  if (!checker.write_failure()) checker.write_summary();
  if (checker.write_failure()) {
    // Verdicts that cannot be written are no check: the run ends here, and says why once.
    try {
      standard_error().write_line(String(kProgram) + ": write error: " + *checker.write_failure());
    } catch (const Exception&) {
      // Nowhere left to tell; the exit status still does.
    }
    return 1;
  }
  return all_good ? 0 : 1;
}
