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
// read must agree and the bytes read must be its size: a file written while it is read,
// its bytes or only its facts, is no content to vouch for.
//
// A small file is read and hashed on the calling thread. From OneReadOptions::split_from
// bytes on, its engines run on up to engine_threads threads of their own over the same
// chunks while the calling thread reads: a few chunks of kOneReadChunk bytes are in flight,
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

struct OneReadOptions {
  int32 engine_threads = 1;
  int64 split_from = 1024 * 1024;
  std::vector<FileIdentity> excluded;
  // A block device is read too, as a file is (its facts give no size to compare).
  bool block_devices = false;
  // When given, told the count of every chunk read, on the reading thread (a status line's
  // bytes done).
  std::function<void(int64)> on_read;
  // When given and set, the job has ended: a file not yet opened is not, and a read under
  // way ends before its next chunk (Status::stopped).
  const std::atomic<bool>* stop = nullptr;
};

// An engine beyond a sixsum line's fields (a checker's SHA-384, say), fed the same chunks.
struct ExtraEngine {
  std::function<std::unique_ptr<Digest>()> make;
  int32 cost = 1;  // time per byte relative to the others, as sixsum_line::Field::cost
};

struct OneReadOutcome {
  enum class Status : uint8 {
    read,         // sums holds the fields asked for
    excluded,     // the file is one of OneReadOptions::excluded: nothing read
    not_regular,  // the open met no file on a disk (a FIFO, a device, a console)
    failed,       // it could not be opened or read: code tells why
    changed,      // it was written, or its facts changed, while it was read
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
