#include "main/checksum_run.h"

#include <array>
#include <exception>
#include <memory>

#include "base/checked.h"
#include "digest/openssl_digest.h"
#include "digest/zlib_digests.h"
#include "io/file.h"
#include "io/standard_streams.h"
#include "platform/clock.h"

namespace {

constexpr uint16 kPermissionBits = 0644;

template <class Engine>
std::unique_ptr<Digest> make_engine() {
  return std::make_unique<Engine>();
}

struct Pass {
  std::unique_ptr<Digest> (*make)();
  const char* name;  // as the status line shows it
};

// The passes in the order of the fields of the line.
constexpr std::array<Pass, 6> kPasses = {{
    {make_engine<Adler32Digest>, "Adler-32"},
    {make_engine<Crc32Digest>, "CRC-32"},
    {make_engine<Md5Digest>, "MD5"},
    {make_engine<Sha1Digest>, "SHA-1"},
    {make_engine<Sha256Digest>, "SHA-256"},
    {make_engine<Sha512Digest>, "SHA-512"},
}};

// The file as the engine reads it, each read counted for the status line.
struct CountedReads {
  File& file;
  Progress& progress;
  int32 read(Slice destination) {
    const int32 count = file.read(destination);
    progress.advance(count);
    return count;
  }
};

}  // namespace

void update_from_file(Digest& engine, const String& path, Progress* progress) {
  const std::unique_ptr<File> file = File::open(path, "r", kPermissionBits);
  // Every read goes straight from the OS into the engine's chunk buffer.
  file->read_buffering = false;
  // Typed input needs no status: the person typing knows how far it is, and the echo of
  // their typing would land on the status line and stay there.
  const bool counted = progress != nullptr && progress->active() && !file->console();
  if (progress != nullptr && !counted) progress->erase();
  try {
    if (counted) {
      progress->set_size(file->size());
      CountedReads reads{*file, *progress};
      engine.update_from_stream(reads);
    } else {
      engine.update_from_stream(*file);
    }
  } catch (const Exception&) {
    // Close, then let the same error go on; a failing close replaces it.
    file->close();
    throw;
  }
  file->close();
}

void ChecksumRun::run() {
  // Gone, and its line erased, on every way out of the run, so that a failure report
  // starts on a clean line.
  Progress progress(standard_error_, standard_output_, kPasses.size(),
                    platform::monotonic_milliseconds);
  std::array<String, kPasses.size()> fields;
  for (size_t pass = 0; pass < kPasses.size(); ++pass) {
    // The engine comes first, so an algorithm the library lacks fails before any open.
    const std::unique_ptr<Digest> engine = kPasses[pass].make();
    const String& path = argument_at(argument_list_, 0);
    progress.begin_pass(static_cast<int32>(pass) + 1, kPasses[pass].name);
    update_from_file(*engine, path, &progress);
    fields[pass] = engine->finish_hex();
  }
  const String& path = argument_at(argument_list_, 0);

  int32 length = 0;
  for (const String& field : fields) length = checked_add(checked_add(length, byte_size(field)), 1);
  length = checked_add(length, byte_size(path));

  String line;
  line.reserve(static_cast<size_t>(length));
  for (const String& field : fields) {
    line += field;
    line += ' ';
  }
  line += path;
  standard_output_.write(Slice::of(line));
}

void run_checksums(const ArgumentList& argument_list) {
  ChecksumRun(argument_list, standard_output(), standard_error()).run();
}
