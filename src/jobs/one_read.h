#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/types.h"
#include "digest/sixsum_line.h"
#include "lists/line_format.h"
#include "platform/files.h"
#include "platform/result.h"

// The one-read job: a file read once from start to end, each chunk fed to every engine the
// job asks for (any of sixsum_line::kFields), so that all its sums describe the same bytes,
// read once. The file's facts (identity, size, change time) at the open and after the last
// read must agree: a file whose facts changed while it was read is no content to vouch for.
// What a read gives is taken as the file's content even where it is not the size the facts
// give (/proc and /sys make their content as it is read).
//
// A writer can change the bytes and leave the facts (a shared mapping stores without moving
// any time; a write already under way at the open moved them before it). With
// OneReadOptions::watch_writers, the file is opened so that no writer gets in while it is
// read (platform::open_guarded), and a writer that breaks in anyway is seen; where the
// system gives no such guard, the file is read a second time and both reads must give the
// same bytes, by their count and their keyed fingerprint (digest/fingerprint.h).
//
// A small file is read and hashed on the calling thread. From OneReadOptions::split_from
// bytes on, its engines are split over the calling thread and up to engine_threads - 1
// threads of OneReadOptions::pool, as many as it has free (asked again at each chunk while
// it has none), over the same chunks: a few chunks of kOneReadChunk bytes are in flight,
// never more, so memory stays the same for any size.

inline constexpr int32 kOneReadChunk = 256 * 1024;

// A file known by its identity: the list being written is one the job never reads.
struct FileIdentity {
  uint64 device = 0;
  uint64 index = 0;
};

// The identity of an open file, or of the file at path; none when the system gives none.
std::optional<FileIdentity> identity_of_open(int32 descriptor);
std::optional<FileIdentity> identity_of(const String& path);

class WorkerPool;

struct OneReadOptions {
  // The threads a large file's engines may run on, the reading one included, and where the
  // others come from; none: all on the reading thread.
  int32 engine_threads = 1;
  WorkerPool* pool = nullptr;
  int64 split_from = 1024 * 1024;
  std::vector<FileIdentity> excluded;
  // A block device is read too, as a file is (its facts give no size to compare).
  bool block_devices = false;
  // Keep writers out while the file is read, or read it twice where they cannot be kept out
  // (a block device is never read twice).
  bool watch_writers = false;
  // When given, told the count of every chunk read, on the reading thread (a status line's
  // bytes done).
  std::function<void(int64)> on_read;
  // When given and set (from any thread), a read not yet begun is not begun and one under
  // way ends before its next chunk (Status::stopped).
  const std::atomic<bool>* stop = nullptr;
};

// An engine beyond a sixsum line's fields (a checker's SHA-384, say), fed the same chunks.
struct ExtraEngine {
  std::function<std::unique_ptr<Digest>()> make;
  int32 cost = 1;  // time per byte relative to the others, as AlgorithmInfo::cost
};

struct OneReadOutcome {
  enum class Status : uint8 {
    read,         // sums holds the fields asked for
    excluded,     // the file is one of OneReadOptions::excluded: nothing read
    not_regular,  // the open met no file on a disk (a FIFO, a device, a console)
    failed,       // it could not be opened or read: code tells why
    changed,      // it was written, or its facts changed, while it was read (or between
                  // its two reads)
    stopped,      // OneReadOptions::stop was set before it was read to its end: no sums
  };
  Status status = Status::read;
  std::array<String, sixsum_line::kFieldCount> sums;  // lowercase hexadecimal
  std::vector<String> extra_sums;  // of the extra engines, in their order; lowercase hex
  int64 bytes = 0;                 // read to the end
  platform::OsCode code = platform::windows_error(platform::WinError{});
};

// Reads the file at path once and gives the sums of the fields in fields. Failures of
// opening and reading are the outcome; only an engine that cannot start raises.
OneReadOutcome read_once(const String& path, FieldSet fields, const OneReadOptions& options);
// The same, the extra engines fed the same chunks as the fields'.
OneReadOutcome read_once(const String& path, FieldSet fields,
                         const std::vector<ExtraEngine>& extras, const OneReadOptions& options);
