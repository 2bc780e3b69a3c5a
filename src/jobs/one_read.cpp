#include "jobs/one_read.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "digest/digest.h"
#include "digest/fingerprint.h"
#include "errors/os_errors.h"
#include "jobs/worker_pool.h"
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

// The content fingerprint fed as one more engine, so that it takes the same chunks as the
// others, on whichever thread its group runs.
class FingerprintEngine final : public Digest {
 public:
  ContentFingerprint::Value value() const { return fingerprint_.value(); }
  int32 result_size() override { return 0; }

 protected:
  void update_hook(const uint8* data, int32 size) override { fingerprint_.update(data, size); }
  void finish_hook(Slice /*buffer: the value is taken as it is*/) override {}

 private:
  ContentFingerprint fingerprint_;
};

// Its time per byte beside the engines' (sixsum_line::Field::cost): XXH3 is many times
// faster than any of them.
constexpr int32 kFingerprintCost = 13;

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

bool stopped(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// One chunk into the engines on this thread: its length, 0 at the end.
platform::Result<int32> feed_chunk(platform::Handle handle, Engines& engines,
                                   const std::function<void(int64)>& on_read) {
  uint8* const buffer = inline_buffer();
  const platform::Result<int32> got = platform::read_file(handle, buffer, kOneReadChunk);
  if (!got.ok() || got.value() == 0) return got;
  if (on_read) on_read(got.value());
  for (auto& [cost, engine] : engines) engine->update(Slice(buffer, got.value()));
  return got;
}

// Both readers end early, with the bytes read so far, once the job is stopped: read_once
// tells the stop from a whole read by the flag.
platform::Result<int64> read_inline(platform::Handle handle, Engines& engines,
                                    const std::function<void(int64)>& on_read,
                                    const std::atomic<bool>* stop = nullptr) {
  int64 total = 0;
  for (;;) {
    if (stopped(stop)) return total;
    const platform::Result<int32> got = feed_chunk(handle, engines, on_read);
    if (!got.ok()) return got.code();
    if (got.value() == 0) return total;
    total += got.value();
  }
}

// The reading itself, in the engines' units (sixsum_line::Field::cost): a copy from the
// cache, which the reading thread makes besides feeding its group.
constexpr int32 kReadCost = 32;

// Splits the engines into groups of about equal cost (the longest first, each to the
// group with least so far), one group per thread; the first group's thread also reads.
std::vector<std::vector<Digest*>> group_engines(Engines& engines, int32 threads) {
  std::vector<size_t> order(engines.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return engines[a].first > engines[b].first; });
  const size_t count = std::min(static_cast<size_t>(threads), engines.size());
  std::vector<std::vector<Digest*>> groups(count);
  std::vector<int64> load(count, 0);
  load[0] = kReadCost;
  for (const size_t i : order) {
    const size_t least =
        static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    groups[least].push_back(engines[i].second.get());
    load[least] += engines[i].first;
  }
  return groups;
}

// A large file's engines split into groups, one per thread, over the same chunks: a chunk
// is filled again once every group is done with it. The reading thread feeds the first
// group itself; each helper, a thread of the pool, feeds one of the others.
class Crew {
 public:
  Crew() = default;
  // Every helper has left when it is gone, whatever way the read ended.
  ~Crew() { finish(); }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // Up to wanted helpers from the pool; how many it gave.
  int32 gather(WorkerPool& pool, int32 wanted) {
    int32 got = 0;
    for (; got < wanted; ++got) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++helpers_;
      }
      if (!pool.offer([this, group = static_cast<size_t>(got) + 1] { help(group); })) {
        std::lock_guard<std::mutex> lock(mutex_);
        --helpers_;
        break;
      }
    }
    return got;
  }

  // Once the helpers are in: the groups, the first the reading thread's.
  void start(std::vector<std::vector<Digest*>> groups) {
    for (auto& buffer : buffers_) buffer = std::make_unique_for_overwrite<uint8[]>(kOneReadChunk);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      groups_ = std::move(groups);
      errors_.resize(groups_.size());
      grouped_ = true;
    }
    changed_.notify_all();
  }

  // Reads the file to its end, a chunk at a time into the next free slot.
  platform::Result<int64> read(platform::Handle handle, const std::function<void(int64)>& on_read,
                               const std::atomic<bool>* stop) {
    int64 total = 0;
    for (uint64 sequence = 0;; ++sequence) {
      const size_t slot = sequence % kSlots;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return pending_[slot] == 0; });
      }
      if (stopped(stop)) return total;
      const platform::Result<int32> got =
          platform::read_file(handle, buffers_[slot].get(), kOneReadChunk);
      if (!got.ok()) return got.code();
      if (got.value() == 0) return total;
      total += got.value();
      if (on_read) on_read(got.value());
      {
        std::lock_guard<std::mutex> lock(mutex_);
        lengths_[slot] = got.value();
        pending_[slot] = static_cast<int32>(groups_.size());
        published_ = sequence + 1;
      }
      changed_.notify_all();
      done_with(0, slot);
    }
  }

  // Once the reading has ended: every chunk published is fed and the helpers are gone.
  void finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return helpers_ == 0; });
  }

  // After finish: the first engine failure of any group, raised on the reading thread.
  void rethrow_failure() {
    for (const std::exception_ptr& error : errors_) {
      if (error) std::rethrow_exception(error);
    }
  }

 private:
  // A helper's part: its group fed every chunk in order, until the reading ends.
  void help(size_t group) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return grouped_ || ended_; });
    }
    for (uint64 sequence = 0;; ++sequence) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return published_ > sequence || ended_; });
        if (published_ <= sequence) break;
      }
      done_with(group, sequence % kSlots);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --helpers_;
    changed_.notify_all();
  }

  // Feeds the slot's chunk to the group's engines, then lets the slot go. After an engine
  // failed, its group only lets the chunks go: the failure is raised once reading ends.
  void done_with(size_t group, size_t slot) {
    if (!errors_[group]) {
      try {
        for (Digest* engine : groups_[group]) {
          engine->update(Slice(buffers_[slot].get(), lengths_[slot]));
        }
      } catch (...) {
        errors_[group] = std::current_exception();
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --pending_[slot];
    }
    changed_.notify_all();
  }

  std::array<std::unique_ptr<uint8[]>, kSlots> buffers_;
  std::array<int32, kSlots> lengths_{};
  std::array<int32, kSlots> pending_{};  // groups yet to take the slot's chunk
  uint64 published_ = 0;                 // chunks filled so far
  bool grouped_ = false;
  bool ended_ = false;
  int32 helpers_ = 0;  // helpers handed to the pool and not yet gone
  std::vector<std::vector<Digest*>> groups_;
  std::vector<std::exception_ptr> errors_;  // each group's, written by its thread alone
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The engines over up to threads threads, the reading one included, as many as the pool
// has free. While it has none, the reading thread goes on alone a chunk at a time and asks
// again: a thread the job's other files give back still takes its share of a file begun
// without it.
platform::Result<int64> read_split(platform::Handle handle, Engines& engines,
                                   const OneReadOptions& options) {
  const int32 wanted = std::min(options.engine_threads, static_cast<int32>(engines.size())) - 1;
  int64 alone = 0;
  for (;;) {
    Crew crew;
    const int32 helpers = crew.gather(*options.pool, wanted);
    if (helpers > 0) {
      crew.start(group_engines(engines, helpers + 1));
      const platform::Result<int64> read = crew.read(handle, options.on_read, options.stop);
      crew.finish();
      crew.rethrow_failure();
      if (!read.ok()) return read.code();
      return alone + read.value();
    }
    if (stopped(options.stop)) return alone;
    const platform::Result<int32> got = feed_chunk(handle, engines, options.on_read);
    if (!got.ok()) return got.code();
    if (got.value() == 0) return alone;
    alone += got.value();
  }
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

namespace {

// The engines of the fields asked for, then the extras; field_of: the field of each of the
// first engines.
Engines make_engines(FieldSet fields, const std::vector<ExtraEngine>& extras,
                     std::vector<size_t>& field_of) {
  Engines engines;
  for (size_t field = 0; field < sixsum_line::kFieldCount; ++field) {
    if ((fields >> field) & 1u) {
      const Algorithm algorithm = sixsum_line::kFields[field];
      engines.emplace_back(info_of(algorithm).cost, make_engine(algorithm));
      field_of.push_back(field);
    }
  }
  for (const ExtraEngine& extra : extras) engines.emplace_back(extra.cost, extra.make());
  return engines;
}

// A handle, no descriptor, and the facts without the device: each would cost every file
// a system call more on Windows (see platform/files.h).
platform::Result<platform::GuardedOpen> open_file(const String& path, bool guard) {
  if (guard) return platform::open_guarded(path, platform::kReadPermissionBits);
  const platform::Result<platform::Handle> opened = platform::open_handle_for_reading(path);
  if (!opened.ok()) return opened.code();
  return platform::GuardedOpen{opened.value(), false};
}

// Reads the open file again from its start, fingerprinted only, and tells whether it gave
// the bytes of the first read: their count and their fingerprint. Between the two reads a
// writer nothing kept out had to leave the file exactly as it was, mid-write included.
platform::Result<bool> same_again(platform::Handle handle, int64 bytes,
                                  const FingerprintEngine& first) {
  const platform::Result<void> rewound = platform::rewind_file(handle);
  if (!rewound.ok()) return rewound.code();
  Engines again;
  auto engine = std::make_unique<FingerprintEngine>();
  const FingerprintEngine& second = *engine;
  again.emplace_back(kFingerprintCost, std::move(engine));
  const platform::Result<int64> read = read_inline(handle, again, {});
  if (!read.ok()) return read.code();
  return read.value() == bytes && second.value() == first.value();
}

}  // namespace

OneReadOutcome read_once(const String& path, FieldSet fields,
                         const std::vector<ExtraEngine>& extras, const OneReadOptions& options) {
  using Status = OneReadOutcome::Status;
  if (stopped(options.stop)) return with_status(Status::stopped);
  const platform::Result<platform::GuardedOpen> opened = open_file(path, options.watch_writers);
  if (!opened.ok()) return with_status(Status::failed, opened.code());
  const platform::Handle handle = opened.value().handle;
  const bool guarded = opened.value().guarded;
  OpenFile file(handle);
  const platform::Result<platform::FileFacts> facts_at_open =
      platform::file_facts_without_device(handle);
  if (!facts_at_open.ok()) return with_status(Status::failed, facts_at_open.code());
  const platform::FileFacts at_open = facts_at_open.value();
  const bool block = at_open.kind == platform::FileFacts::Kind::block;
  if (at_open.kind != platform::FileFacts::Kind::disk && !(block && options.block_devices))
    return with_status(Status::not_regular);
  if (excluded_file(handle, at_open, options.excluded)) return with_status(Status::excluded);

  std::vector<size_t> field_of;
  Engines engines = make_engines(fields, extras, field_of);
  // Where nothing keeps writers out, a write is found by a second read: the first one is
  // fingerprinted as it goes, for the second to be held against.
  const FingerprintEngine* fingerprint = nullptr;
  if (options.watch_writers && !guarded && !block) {
    auto engine = std::make_unique<FingerprintEngine>();
    fingerprint = engine.get();
    engines.emplace_back(kFingerprintCost, std::move(engine));
  }
  const bool split = options.pool != nullptr && options.engine_threads > 1 && engines.size() > 1 &&
                     at_open.size >= options.split_from;
  const platform::Result<int64> read =
      split ? read_split(handle, engines, options)
            : read_inline(handle, engines, options.on_read, options.stop);
  if (stopped(options.stop)) return with_status(Status::stopped);
  if (!read.ok()) return with_status(Status::failed, read.code());
  // Taken after the last read, so that a write made while it went is seen.
  const platform::Result<platform::FileFacts> at_end = platform::file_facts_again(handle, at_open);
  if (!at_end.ok()) return with_status(Status::failed, at_end.code());
  if (!unchanged(at_open, at_end.value()) || (guarded && !platform::guard_stands(handle)))
    return with_status(Status::changed);
  if (fingerprint != nullptr) {
    const platform::Result<bool> same = same_again(handle, read.value(), *fingerprint);
    if (!same.ok()) return with_status(Status::failed, same.code());
    if (!same.value()) return with_status(Status::changed);
  }
  const platform::Result<void> closed = file.close();
  if (!closed.ok()) return with_status(Status::failed, closed.code());
  OneReadOutcome outcome;
  outcome.bytes = read.value();
  for (size_t i = 0; i < field_of.size(); ++i)
    outcome.sums[field_of[i]] = engines[i].second->finish_hex();
  for (size_t i = field_of.size(); i < field_of.size() + extras.size(); ++i)
    outcome.extra_sums.push_back(engines[i].second->finish_hex());
  return outcome;
}
