#include "sixsum-list/list_run.h"

#include <chrono>
#include <memory>
#include <optional>

#include "base/message_text.h"
#include "errors/os_errors.h"
#include "io/standard_streams.h"
#include "jobs/job_status.h"
#include "jobs/one_read.h"
#include "jobs/ordered_runner.h"
#include "jobs/reasons.h"
#include "jobs/walk.h"
#include "lists/line_format.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/processors.h"
#include "sixsum-list/list_options.h"
#include "sixsum-list/list_output.h"

namespace {

constexpr const char* kProgram = "sixsum-list";

}  // namespace

int32 run_list_record(const ArgumentList& argument_list) {
  const std::variant<ListOptions, int32> read = read_list_options(argument_list);
  if (const int32* status = std::get_if<int32>(&read)) return *status;
  const ListOptions& options = std::get<ListOptions>(read);
  const int32 jobs = options.jobs > 0 ? options.jobs : platform::usable_processor_count();

  ListOutput output(options.output);
  IO::FileDescriptor& error = standard_error();
  OneReadOptions read_options;
  read_options.engine_threads = jobs;
  read_options.excluded = output.identities();
  const FieldSet fields = fields_of(options.style.form);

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
  if (progress.active()) {
    int64 files = 0;
    int64 bytes = 0;
    Walk counting(options.paths);
    while (const std::optional<WalkItem> item = counting.next()) {
      progress.tick();
      if (item->kind != WalkItem::Kind::file) continue;
      ++files;
      // The listing's size where it gave one: a look by name would ask it again.
      const int64 size = item->size >= 0 ? item->size : platform::size_by_name(item->path);
      if (size > 0) bytes += size;
    }
    progress.set_totals(files, bytes);
    read_options.on_read = [&progress](int64 count) { progress.advance(count); };
  }

  Walk walk(options.paths);
  run_ordered<WalkItem, OneReadOutcome>(
      jobs, kWindowPerWorker * jobs, [&] { return walk.next(); },
      [&](WalkItem& item) {
        if (item.kind != WalkItem::Kind::file) return OneReadOutcome{};
        return read_once(item.path, fields, read_options);
      },
      [&](WalkItem& item, OneReadOutcome& outcome) {
        switch (item.kind) {
          case WalkItem::Kind::failed:
            all_listed = false;
            report(item.path, failure_reason(item.code, item.path, Opened::folder).text);
            return true;
          case WalkItem::Kind::special:
            // Named, it was asked for and cannot be listed; met in a folder, it is only
            // not a file.
            if (item.named) all_listed = false;
            report(item.path, "not a regular file, skipped");
            return true;
          case WalkItem::Kind::file:
            break;
        }
        progress.file_done();
        progress.tick();
        switch (outcome.status) {
          case OneReadOutcome::Status::read:
            block += list_line(options.style, outcome.sums, listed_name(item.path));
            if (block.size() >= kListBlock) hand_over();
            return true;
          case OneReadOutcome::Status::excluded:
            return true;
          case OneReadOutcome::Status::not_regular:
            all_listed = false;
            report(item.path, "not a regular file, skipped");
            return true;
          case OneReadOutcome::Status::failed:
            all_listed = false;
            report(item.path, failure_reason(outcome.code, item.path).text);
            return true;
          case OneReadOutcome::Status::changed:
            all_listed = false;
            report(item.path, "changed while it was read");
            return true;
        }
        return true;
      },
      [&] { progress.tick(); }, std::chrono::milliseconds(50));
  hand_over();
  output.finish();
  return all_listed ? 0 : 1;
}
