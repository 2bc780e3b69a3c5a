#include "digest/algorithms.h"

#include "digest/openssl_digest.h"
#include "digest/zlib_digests.h"

std::unique_ptr<Digest> make_engine(Algorithm id) {
  const AlgorithmInfo& info = info_of(id);
  if (info.evp_name != nullptr) return std::make_unique<OpenSSL::Digest>(info.evp_name);
  if (id == Algorithm::adler32) return std::make_unique<Adler32Digest>();
  return std::make_unique<Crc32Digest>();
}
