#include "digest/zlib_digests.h"

#include <zlib.h>

// The start value comes from zlib itself: called with no buffer it answers 1 for Adler-32
// and 0 for CRC-32.
ZlibChecksumDigest::ZlibChecksumDigest(RunningFunction function)
    : function_(function), value(static_cast<uint32>(function(0, Z_NULL, 0))) {}

void ZlibChecksumDigest::update_hook(const uint8* data, int32 size) {
  value = static_cast<uint32>(function_(value, data, static_cast<uInt>(size)));
}

void ZlibChecksumDigest::finish_hook(Slice buffer) {
  check_result_buffer(buffer, result_size());
  uint8* out = buffer.writable_data();
  out[0] = static_cast<uint8>(value >> 24);
  out[1] = static_cast<uint8>(value >> 16);
  out[2] = static_cast<uint8>(value >> 8);
  out[3] = static_cast<uint8>(value);
}

Adler32Digest::Adler32Digest() : ZlibChecksumDigest(adler32) {}

Crc32Digest::Crc32Digest() : ZlibChecksumDigest(crc32) {}
