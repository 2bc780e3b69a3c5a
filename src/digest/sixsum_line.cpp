#include "digest/sixsum_line.h"

#include "digest/openssl_digest.h"
#include "digest/zlib_digests.h"
#include "errors/checked.h"

namespace sixsum_line {

namespace {

template <class Engine>
std::unique_ptr<Digest> make_engine() {
  return std::make_unique<Engine>();
}

}  // namespace

// Constant-initialised: other files read it while their own statics start.
constinit const std::array<Field, kFieldCount> kFields = {{
    {make_engine<Adler32Digest>, "Adler-32", 8, 107},
    {make_engine<Crc32Digest>, "CRC-32", 8, 77},
    {make_engine<Md5Digest>, "MD5", 32, 417},
    {make_engine<Sha1Digest>, "SHA-1", 40, 183},
    {make_engine<Sha256Digest>, "SHA-256", 64, 192},
    {make_engine<Sha512Digest>, "SHA-512", 128, 317},
}};

String format(const std::array<String, kFieldCount>& sums, const String& path) {
  int32 length = 0;
  for (const String& sum : sums) length = checked_add(checked_add(length, byte_size(sum)), 1);
  length = checked_add(length, byte_size(path));
  String line;
  line.reserve(static_cast<size_t>(length));
  for (const String& sum : sums) {
    line += sum;
    line += ' ';
  }
  line += path;
  return line;
}

}  // namespace sixsum_line
