#include "jobs/one_read.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "digest/digest.h"
#include "errors/os_errors.h"
#include "platform/error_codes.h"

namespace {

// Chunks between the reader and the engine threads: the reader fills one while the
// engines work through the others.
constexpr size_t kSlots = 4;

// Each engine with its cost per byte.
using Engines = std::vector<std::pair<int32, std::unique_ptr<Digest>>>;

// The open handle, closed on every way out.
class OpenFile {
 public:
  explicit OpenFile(platform::Handle handle) : handle_(handle) {}
  ~OpenFile() {
    if (open_) (void)platform::close_handle(handle_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  platform::Result<void> close() {
    open_ = false;
    return platform::close_handle(handle_);
  }

 private:
  platform::Handle handle_;
  bool open_ = true;
};

// The same file, of the same size, not changed since: a write, even one that puts the
// bytes and the write time back, moves the change time.
bool unchanged(const platform::FileFacts& a, const platform::FileFacts& b) {
  return platform::same_file(a, b) && a.change_time == b.change_time;
}

// The engines of a thread's own: one chunk, the whole file, per call.
uint8* inline_buffer() {
  thread_local std::unique_ptr<uint8[]> buffer;
  if (!buffer) buffer = std::make_unique_for_overwrite<uint8[]>(kOneReadChunk);
  return buffer.get();
}

platform::Result<int64> read_inline(platform::Handle handle, Engines& engines,
                                    const std::function<void(int64)>& on_read) {
  uint8* const buffer = inline_buffer();
  int64 total = 0;
  for (;;) {
    const platform::Result<int32> got = platform::read_file(handle, buffer, kOneReadChunk);
    if (!got.ok()) return got.code();
    if (got.value() == 0) return total;
    total += got.value();
    if (on_read) on_read(got.value());
    for (auto& [cost, engine] : engines) engine->update(Slice(buffer, got.value()));
  }
}

// Splits the engines into groups of about equal cost (the longest first, each to the
// group with least so far), one group per thread.
std::vector<std::vector<Digest*>> group_engines(Engines& engines, int32 threads) {
  std::vector<size_t> order(engines.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return engines[a].first > engines[b].first; });
  const size_t count = std::min(static_cast<size_t>(threads), engines.size());
  std::vector<std::vector<Digest*>> groups(count);
  std::vector<int64> load(count, 0);
  for (const size_t i : order) {
    const size_t least =
        static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    groups[least].push_back(engines[i].second.get());
    load[least] += engines[i].first;
  }
  return groups;
}

// The reader (the calling thread) fills chunks in turn; each group's thread feeds its
// engines every chunk in order; a chunk is filled again once every group is done with it.
platform::Result<int64> read_split(platform::Handle handle, Engines& engines, int32 threads,
                                   const std::function<void(int64)>& on_read) {
  const std::vector<std::vector<Digest*>> groups = group_engines(engines, threads);
  const int32 group_count = static_cast<int32>(groups.size());
  std::array<std::unique_ptr<uint8[]>, kSlots> buffers;
  for (auto& buffer : buffers) buffer = std::make_unique_for_overwrite<uint8[]>(kOneReadChunk);
  std::array<int32, kSlots> lengths{};
  std::array<int32, kSlots> pending{};  // groups yet to take the chunk
  uint64 published = 0;                 // chunks filled so far
  bool ended = false;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::exception_ptr> errors(groups.size());

  std::vector<std::thread> crew;
  crew.reserve(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    crew.emplace_back([&, g] {
      for (uint64 sequence = 0;; ++sequence) {
        const size_t slot = sequence % kSlots;
        int32 length = 0;
        {
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait(lock, [&] { return published > sequence || ended; });
          if (published <= sequence) return;
          length = lengths[slot];
        }
        if (!errors[g]) {
          try {
            for (Digest* engine : groups[g]) engine->update(Slice(buffers[slot].get(), length));
          } catch (...) {
            errors[g] = std::current_exception();
          }
        }
        {
          std::lock_guard<std::mutex> lock(mutex);
          --pending[slot];
        }
        changed.notify_all();
      }
    });
  }

  platform::Result<int64> outcome = int64{0};
  int64 total = 0;
  for (uint64 sequence = 0;; ++sequence) {
    const size_t slot = sequence % kSlots;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return pending[slot] == 0; });
    }
    const platform::Result<int32> got =
        platform::read_file(handle, buffers[slot].get(), kOneReadChunk);
    if (!got.ok()) {
      outcome = got.code();
      break;
    }
    if (got.value() == 0) {
      outcome = total;
      break;
    }
    total += got.value();
    if (on_read) on_read(got.value());
    {
      std::lock_guard<std::mutex> lock(mutex);
      lengths[slot] = got.value();
      pending[slot] = group_count;
      published = sequence + 1;
    }
    changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
  }
  changed.notify_all();
  for (std::thread& thread : crew) thread.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  return outcome;
}

// Whether the open file is one not to read. Where its facts came without its identity
// (Windows), its index is asked for first, and its device only when an index matches.
bool excluded_file(platform::Handle handle, const platform::FileFacts& facts,
                   const std::vector<FileIdentity>& excluded) {
  if (excluded.empty()) return false;
  uint64 index = facts.index;
  if (!facts.identified) {
    const platform::Result<uint64> asked = platform::file_index(handle);
    if (!asked.ok()) return false;
    index = asked.value();
  }
  for (const FileIdentity& identity : excluded) {
    if (identity.index != index) continue;
    if (facts.identified) {
      if (facts.device == identity.device) return true;
      continue;
    }
    const platform::Result<platform::FileFacts> full = platform::file_facts(handle);
    if (full.ok() && full.value().identified && full.value().device == identity.device &&
        full.value().index == identity.index) {
      return true;
    }
  }
  return false;
}

OneReadOutcome with_status(OneReadOutcome::Status status,
                           platform::OsCode code = platform::windows_error(platform::WinError{})) {
  OneReadOutcome outcome;
  outcome.status = status;
  outcome.code = code;
  return outcome;
}

}  // namespace

std::optional<FileIdentity> identity_of_open(int32 descriptor) {
  const platform::Result<platform::Handle> handle = platform::handle_of(descriptor);
  if (!handle.ok()) return std::nullopt;
  const platform::Result<platform::FileFacts> facts = platform::file_facts(handle.value());
  if (!facts.ok() || !facts.value().identified) return std::nullopt;
  return FileIdentity{facts.value().device, facts.value().index};
}

std::optional<FileIdentity> identity_of(const String& path) {
  const platform::Result<platform::Handle> opened = platform::open_handle_for_reading(path);
  if (!opened.ok()) return std::nullopt;
  OpenFile file(opened.value());
  const platform::Result<platform::FileFacts> facts = platform::file_facts(opened.value());
  if (!facts.ok() || !facts.value().identified) return std::nullopt;
  return FileIdentity{facts.value().device, facts.value().index};
}

OneReadOutcome read_once(const String& path, FieldSet fields, const OneReadOptions& options) {
  return read_once(path, fields, {}, options);
}

OneReadOutcome read_once(const String& path, FieldSet fields,
                         const std::vector<ExtraEngine>& extras, const OneReadOptions& options) {
  using Status = OneReadOutcome::Status;
  // A handle, no descriptor, and the facts without the device: each would cost every file
  // a system call more (see platform/files.h).
  const platform::Result<platform::Handle> handle = platform::open_handle_for_reading(path);
  if (!handle.ok()) return with_status(Status::failed, handle.code());
  OpenFile file(handle.value());
  const platform::Result<platform::FileFacts> facts_at_open =
      platform::file_facts_without_device(handle.value());
  if (!facts_at_open.ok()) return with_status(Status::failed, facts_at_open.code());
  const platform::FileFacts at_open = facts_at_open.value();
  const bool block = at_open.kind == platform::FileFacts::Kind::block;
  if (at_open.kind != platform::FileFacts::Kind::disk && !(block && options.block_devices))
    return with_status(Status::not_regular);
  if (excluded_file(handle.value(), at_open, options.excluded))
    return with_status(Status::excluded);

  Engines engines;
  std::vector<size_t> field_of;  // the field of each of the first engines
  for (size_t field = 0; field < sixsum_line::kFieldCount; ++field) {
    if ((fields >> field) & 1u) {
      engines.emplace_back(sixsum_line::kFields[field].cost, sixsum_line::kFields[field].make());
      field_of.push_back(field);
    }
  }
  for (const ExtraEngine& extra : extras) engines.emplace_back(extra.cost, extra.make());
  const bool split =
      options.engine_threads > 1 && engines.size() > 1 && at_open.size >= options.split_from;
  const platform::Result<int64> read =
      split ? read_split(handle.value(), engines, options.engine_threads, options.on_read)
            : read_inline(handle.value(), engines, options.on_read);
  if (!read.ok()) return with_status(Status::failed, read.code());
  // Taken after the last read, so that a write made while it went is seen.
  const platform::Result<platform::FileFacts> at_end =
      platform::file_facts_again(handle.value(), at_open);
  if (!at_end.ok()) return with_status(Status::failed, at_end.code());
  const platform::Result<void> closed = file.close();
  if (!closed.ok()) return with_status(Status::failed, closed.code());
  if (!unchanged(at_open, at_end.value()) || (!block && read.value() != at_open.size)) {
    return with_status(Status::changed);
  }
  OneReadOutcome outcome;
  outcome.bytes = read.value();
  for (size_t i = 0; i < engines.size(); ++i) {
    if (i < field_of.size()) {
      outcome.sums[field_of[i]] = engines[i].second->finish_hex();
    } else {
      outcome.extra_sums.push_back(engines[i].second->finish_hex());
    }
  }
  return outcome;
}
