#include "sixsum/checksum_run.h"

#include <array>
#include <exception>
#include <memory>

#include "base/message_text.h"
#include "digest/sixsum_line.h"
#include "io/file.h"
#include "io/standard_streams.h"
#include "platform/clock.h"

namespace {

using sixsum_line::kFields;

[[noreturn]] void raise_changed(const String& path) {
  raise(ContentChangedError("File changed between passes (" + escape_for_message(path) + ")"));
}

constexpr size_t kPassCount = sixsum_line::kFieldCount;

std::array<int32, kPassCount> pass_costs() {
  std::array<int32, kPassCount> costs{};
  for (size_t pass = 0; pass < kPassCount; ++pass) costs[pass] = info_of(kFields[pass]).cost;
  return costs;
}
const std::array<int32, kPassCount> kPassCosts = pass_costs();

// The file as the engine reads it: each read counted, fingerprinted while the chunk is still
// in the cache, and shown on the status line when there is one.
struct CountedReads {
  // limit: the first pass's byte count, which a later pass may not pass; -1 in the first pass.
  CountedReads(File& file, const String& path, Progress* progress, int64 limit, bool fingerprinted)
      : file(file), path(path), progress(progress), limit(limit), fingerprinted(fingerprinted) {}

  File& file;
  const String& path;
  Progress* progress;
  int64 limit;
  bool fingerprinted;
  ContentFingerprint fingerprint;
  int64 count = 0;

  int32 read(Slice destination) {
    const int32 got = file.read(destination);
    count += got;
    if (limit >= 0 && count > limit) raise_changed(path);
    if (fingerprinted) fingerprint.update(destination.data(), got);
    if (progress != nullptr) progress->advance(got);
    return got;
  }
};

}  // namespace

void check_same_file(const PassRecord& first, const PassRecord& later, const String& path) {
  // A pass whose file changed while it read may have hashed old and new bytes together, so
  // each pass must see the same file as at its open; and every pass the bytes the first
  // did. The fingerprint is keyed with a secret drawn for this run, so no file can have been
  // made to give two contents the same value; equal fingerprints and counts mean the six
  // engines were fed the same bytes.
  // The bytes are judged by the fingerprint, which sees every change of them; the facts
  // need only show the same file.
  const bool same = platform::same_file(first.opened, first.read) &&
                    platform::same_file(later.opened, later.read) &&
                    platform::same_file(first.opened, later.opened) &&
                    first.bytes_read == later.bytes_read && first.content == later.content;
  if (!same) raise_changed(path);
}

PassRecord update_from_file(Digest& engine, const String& path, Progress* progress,
                            const PassRecord* first, Fingerprinting fingerprinting, Inputs inputs) {
  const std::unique_ptr<File> file = File::open(path, "r", platform::kReadPermissionBits);
  // Every read goes straight from the OS into the engine's chunk buffer.
  file->set_read_buffering(false);
  PassRecord record;
  record.opened = file->facts();
  // Typed input needs no status: the person typing knows how far it is, and the echo of
  // their typing would land on the status line and stay there.
  const bool counted = progress != nullptr && progress->active() && !file->console();
  if (progress != nullptr && !counted) progress->erase();
  try {
    // Before the first read. A pipe, FIFO or socket gives its bytes once: the first pass
    // would read it to its end (perhaps all of a long producer's output, perhaps waiting for
    // a writer) only for the second to find nothing, so it is refused at its first open.
    // Where the first pass found a file, another file, a FIFO or a device could block or
    // never end.
    using Kind = platform::FileFacts::Kind;
    if (inputs == Inputs::files && record.opened.kind != Kind::disk &&
        record.opened.kind != Kind::block) {
      raise(FileNotRegularError("Not a regular file (" + escape_for_message(path) + ")", path));
    }
    if (record.opened.kind == Kind::stream) raise_changed(path);
    if (first != nullptr && !platform::same_file(first->opened, record.opened)) raise_changed(path);
    if (counted) progress->set_size(file->size());
    CountedReads reads(*file, path, counted ? progress : nullptr,
                       first != nullptr ? first->bytes_read : -1,
                       fingerprinting == Fingerprinting::on);
    engine.update_from_stream(reads);
    record.bytes_read = reads.count;
    record.content = reads.fingerprint.value();
    // Taken at the end of the reading, so that a change made while it went is seen too.
    record.read = file->facts();
  } catch (const Exception&) {
    // Close, then let the same error go on; a failing close replaces it.
    file->close();
    throw;
  }
  file->close();
  return record;
}

void ChecksumRun::run() {
  // Gone, and its line erased, on every way out of the run, so that a failure report
  // starts on a clean line.
  Progress progress(standard_error_, standard_output_, kPassCount, platform::monotonic_milliseconds,
                    kPassCosts.data());
  std::array<String, kPassCount> fields;
  PassRecord first;
  for (size_t pass = 0; pass < kPassCount; ++pass) {
    // The engine comes first, so an algorithm the library lacks fails before any open.
    const std::unique_ptr<Digest> engine = make_engine(kFields[pass]);
    const String& path = argument_at(argument_list_, 0);
    progress.begin_pass(static_cast<int32>(pass) + 1, info_of(kFields[pass]).name);
    const PassRecord record =
        update_from_file(*engine, path, &progress, pass == 0 ? nullptr : &first);
    // Six fields of one line must describe the same bytes.
    if (pass == 0) {
      first = record;
    } else {
      check_same_file(first, record, path);
    }
    fields[pass] = engine->finish_hex();
  }
  const String line = sixsum_line::format(fields, argument_at(argument_list_, 0));
  standard_output_.write(Slice::of(line));
}

int32 run_checksums(const ArgumentList& argument_list) {
  ChecksumRun(argument_list, standard_output(), standard_error()).run();
  return 0;
}
