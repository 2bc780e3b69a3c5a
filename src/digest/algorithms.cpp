/*
 * Picks an engine from an algorithm's table row: a row with a libcrypto name gets an OpenSSL
 * engine, the others zlib's Adler-32 or otherwise CRC-32.
 */
#include "digest/algorithms.h"

#include "digest/openssl_digest.h"
#include "digest/zlib_digests.h"

std::unique_ptr<Digest> make_engine(Algorithm id) {
  const AlgorithmInfo& info = info_of(id);
  if (info.evp_name != nullptr) return std::make_unique<OpenSSL::Digest>(info.evp_name);
  if (id == Algorithm::adler32) return std::make_unique<Adler32Digest>();
  return std::make_unique<Crc32Digest>();
}

std::optional<String> unsupported_reason(Algorithm id) {
  const char* const evp_name = info_of(id).evp_name;
  // zlib's checksums are part of every build.
  if (evp_name == nullptr) return std::nullopt;
  // Asks the library each time, through the same lookup the engine's constructor makes.
  return OpenSSL::unsupported_reason(evp_name);
}
