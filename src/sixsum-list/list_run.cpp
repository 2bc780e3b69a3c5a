#include "sixsum-list/list_run.h"

#include <atomic>
#include <chrono>
#include <optional>

#include "base/message_text.h"
#include "io/standard_streams.h"
#include "jobs/job_status.h"
#include "jobs/name_list.h"
#include "jobs/one_read.h"
#include "jobs/ordered_runner.h"
#include "jobs/reasons.h"
#include "jobs/walk.h"
#include "jobs/worker_pool.h"
#include "lists/line_format.h"
#include "lists/list_parser.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/processors.h"
#include "sixsum-list/list_options.h"
#include "sixsum-list/list_output.h"
#include "sixsum-list/list_update.h"

namespace {

constexpr const char* kProgram = "sixsum-list";
constexpr const char* kNotRegular = "not a regular file, skipped";
constexpr const char* kReadsAsJoined =
    "warning: after a line feed the name reads as a list line; a check of this list fails";

// A line on standard error. One that standard error does not take is lost, not the run:
// the exit status still tells.
void tell(const String& text) {
  try {
    standard_error().write_line(String(kProgram) + ": " + text);
  } catch (const Exception&) {
    // Nowhere left to tell.
  }
}

// One run of the list writer: the walk, the files read on the workers, and their lines
// handed to the output in the walk's order.
class ListJob {
 public:
  // update: the list being updated, whose files the walk does not read again; null for a
  // list of every file met. lists: the files of names, opened.
  ListJob(const ListOptions& options, ListOutput& output, const ListUpdate* update,
          std::vector<std::unique_ptr<NameList>> lists);
  ListJob(const ListJob&) = delete;
  ListJob& operator=(const ListJob&) = delete;

  // Lists every path; false when the output took no more, which ends the job at once.
  bool run();
  // Whether everything named or met was listed.
  bool all_listed() const { return all_listed_; }

 private:
  // On a terminal, a first walk learns the job's totals: the files, and their sizes by name.
  void learn_totals();
  // The walk's next item that is to be listed: a file the list being updated names is not.
  std::optional<WalkItem> next_item(Walk& walk) const;
  // In the walk's order, on the calling thread: the item's line, or why it has none. False
  // ends the job.
  bool release(const WalkItem& item, const OneReadOutcome& outcome);
  bool release_file(const WalkItem& item, const OneReadOutcome& outcome);
  // The lines gathered so far to the output.
  bool hand_over();
  // What could not be listed, on standard error after the lines before it.
  bool report(const String& path, const String& text);
  // Whether a NUL-ended record holds a line feed followed by what a list reader takes for a
  // line of its own: a check of the list then fails, reading two lists joined.
  bool reads_as_joined(const String& line) const;

  const ListOptions& options_;
  ListOutput& output_;
  const ListUpdate* const update_;
  std::vector<std::unique_ptr<NameList>> lists_;
  const WalkRules rules_;
  const int32 jobs_;
  const FieldSet fields_;
  // Every thread of the job, the large files' engines included, is one of the pool's.
  WorkerPool pool_;
  OneReadOptions read_options_;
  JobProgress progress_;
  String block_;
  bool all_listed_ = true;
  // Set when the output fails: the workers open no more files and leave a read under way.
  std::atomic<bool> stop_{false};
};

ListJob::ListJob(const ListOptions& options, ListOutput& output, const ListUpdate* update,
                 std::vector<std::unique_ptr<NameList>> lists)
    : options_(options),
      output_(output),
      update_(update),
      lists_(std::move(lists)),
      rules_{&options.excluded, options.one_file_system},
      jobs_(options.jobs > 0 ? options.jobs : platform::usable_processor_count()),
      fields_(fields_of(options.style)),
      pool_(jobs_),
      progress_(standard_error(), standard_output(), platform::monotonic_milliseconds) {
  read_options_.engine_threads = jobs_;
  read_options_.pool = &pool_;
  read_options_.watch_writers = !options.read_once;
  read_options_.excluded = output.identities();
  // The list being updated is never listed, where the updated one goes elsewhere too.
  if (update && update->identity()) read_options_.excluded.push_back(*update->identity());
  read_options_.stop = &stop_;
}

void ListJob::learn_totals() {
  // Names read from a file are read once: the line goes without totals then.
  if (!progress_.active() || !lists_.empty()) return;
  int64 files = 0;
  int64 bytes = 0;
  Walk counting(options_.paths, rules_);
  while (const std::optional<WalkItem> item = next_item(counting)) {
    progress_.tick();
    if (item->kind != WalkItem::Kind::file) continue;
    ++files;
    // The listing's size where it gave one: a look by name would ask it again.
    const int64 size = item->size >= 0 ? item->size : platform::size_by_name(item->path);
    if (size > 0) bytes += size;
  }
  progress_.set_totals(files, bytes);
  read_options_.on_read = [this](int64 count) { progress_.advance(count); };
}

std::optional<WalkItem> ListJob::next_item(Walk& walk) const {
  for (;;) {
    std::optional<WalkItem> item = walk.next();
    if (!item || update_ == nullptr || item->kind != WalkItem::Kind::file ||
        !update_->names(listed_name(item->path))) {
      return item;
    }
  }
}

bool ListJob::run() {
  learn_totals();
  PathsThenLists paths(options_.paths, std::move(lists_));
  Walk walk(paths, rules_);
  const bool whole = run_ordered<WalkItem, OneReadOutcome>(
      pool_, kWindowPerWorker * jobs_, [&] { return next_item(walk); },
      [&](WalkItem& item) {
        if (item.kind != WalkItem::Kind::file) return OneReadOutcome{};
        return read_once(item.path, fields_, read_options_);
      },
      [&](WalkItem& item, OneReadOutcome& outcome) { return release(item, outcome); },
      [&] { progress_.tick(); }, std::chrono::milliseconds(50));
  return whole && hand_over();
}

bool ListJob::release(const WalkItem& item, const OneReadOutcome& outcome) {
  switch (item.kind) {
    case WalkItem::Kind::failed:
      all_listed_ = false;
      return report(item.path, failure_reason(item.code, item.path, Opened::folder).text);
    case WalkItem::Kind::special:
      // Named, it was asked for and cannot be listed; met in a folder, it is only not a file.
      if (item.named) all_listed_ = false;
      return report(item.path, kNotRegular);
    case WalkItem::Kind::link_to_folder:
      return true;
    case WalkItem::Kind::dangling_link:
      // Met in a folder (named, it fails as a missing path does): no file to list, as a FIFO
      // is none.
      return report(item.path, "dangling link, skipped");
    case WalkItem::Kind::file:
      break;
  }
  progress_.file_done();
  progress_.tick();
  return release_file(item, outcome);
}

bool ListJob::release_file(const WalkItem& item, const OneReadOutcome& outcome) {
  switch (outcome.status) {
    case OneReadOutcome::Status::read: {
      const String line = list_line(options_.style, outcome.sums, listed_name(item.path));
      if (reads_as_joined(line) && !report(item.path, kReadsAsJoined)) return false;
      block_ += line;
      return block_.size() < kListBlock || hand_over();
    }
    case OneReadOutcome::Status::excluded:
    case OneReadOutcome::Status::stopped:  // only ever after the job has ended
      return true;
    case OneReadOutcome::Status::not_regular:
      all_listed_ = false;
      return report(item.path, kNotRegular);
    case OneReadOutcome::Status::failed:
      all_listed_ = false;
      return report(item.path, failure_reason(outcome.code, item.path).text);
    case OneReadOutcome::Status::changed:
      all_listed_ = false;
      return report(item.path, "changed while it was read");
  }
  return true;
}

bool ListJob::hand_over() {
  if (block_.empty()) return true;
  const bool written = output_.write(Slice::of(block_));
  block_.clear();
  if (!written) stop_ = true;
  return written;
}

bool ListJob::reads_as_joined(const String& line) const {
  if (options_.style.end != '\0' || line.find('\n') == String::npos) return false;
  return holds_a_list_line(std::string_view(line).substr(0, line.size() - 1));
}

bool ListJob::report(const String& path, const String& text) {
  // The lines before it go first, so that a terminal shows both in the list's order.
  if (!hand_over()) return false;
  tell(escape_for_message(path) + ": " + text);
  return true;
}

// The end of a run that did not go well: the list abandoned, FILE as it was, and said so.
int32 end_with_failure(ListOutput& output) {
  output.abandon();
  if (output.failed()) {
    // A reader that has gone ends the run as it ends its peers: by SIGPIPE, unless that was
    // ignored when the process started.
    if (output.broken_pipe()) platform::end_by_broken_pipe();
    tell(output.failure_text());
  }
  if (output.file() && output.file_untouched()) {
    tell(escape_for_message(*output.file()) + " left unchanged");
  }
  return 1;
}

}  // namespace

int32 run_list_record(const ArgumentList& argument_list) {
  std::variant<ListOptions, int32> read = read_list_options(argument_list);
  if (const int32* status = std::get_if<int32>(&read)) return *status;
  ListOptions& options = std::get<ListOptions>(read);
  ListUpdate update;
  // A list to update is read whole first, its form settled, before anything is written.
  if (options.update && !update.start(*options.update, options.style)) return 1;
  // A file of names that cannot be read is told before anything is listed, FILE untouched.
  std::vector<std::unique_ptr<NameList>> lists;
  for (const String& file : options.files_from) {
    lists.push_back(std::make_unique<NameList>(file, options.style.end));
    if (const std::optional<platform::OsCode> refused = lists.back()->open()) {
      tell(escape_for_message(file) + ": " + failure_reason(*refused, file).text);
      return 1;
    }
  }
  ListOutput output;
  // A list that cannot be written is told before anything is read.
  if (!output.open(options.output || !options.update ? options.output : options.update)) {
    tell(output.failure_text());
    return 1;
  }
  bool listed = true;
  if (options.update && !update.write_kept(output, listed)) return end_with_failure(output);
  {
    // Gone, and its status line with it, before the run's end is told.
    ListJob job(options, output, options.update ? &update : nullptr, std::move(lists));
    listed = job.run() && job.all_listed() && listed;
  }
  if (listed && output.finish()) return 0;
  return end_with_failure(output);
}
