#include "main/checksum_run.h"

#include <array>
#include <exception>
#include <memory>

#include "base/checked.h"
#include "digest/openssl_digest.h"
#include "digest/zlib_digests.h"
#include "io/file.h"
#include "io/standard_streams.h"

namespace {

constexpr uint16 kPermissionBits = 0644;

using EngineFactory = std::unique_ptr<Digest> (*)();

template <class Engine>
std::unique_ptr<Digest> make_engine() {
  return std::make_unique<Engine>();
}

// The passes in the order of the fields of the line.
constexpr std::array<EngineFactory, 6> kPasses = {
    make_engine<Adler32Digest>, make_engine<Crc32Digest>,  make_engine<Md5Digest>,
    make_engine<Sha1Digest>,    make_engine<Sha256Digest>, make_engine<Sha512Digest>,
};

}  // namespace

void update_from_file(Digest& engine, const String& path) {
  const std::unique_ptr<File> file = File::open(path, "r", kPermissionBits);
  // Every read goes straight from the OS into the engine's chunk buffer.
  file->read_buffering = false;
  try {
    engine.update_from_stream(*file);
  } catch (const Exception&) {
    // Close, then let the same error go on; a failing close replaces it.
    file->close();
    throw;
  }
  file->close();
}

void ChecksumRun::run() {
  std::array<String, kPasses.size()> fields;
  for (size_t pass = 0; pass < kPasses.size(); ++pass) {
    // The engine comes first, so an algorithm the library lacks fails before any open.
    const std::unique_ptr<Digest> engine = kPasses[pass]();
    const String& path = argument_at(argument_list_, 0);
    update_from_file(*engine, path);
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
  ChecksumRun(argument_list, standard_output()).run();
}
