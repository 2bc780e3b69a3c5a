#include "digest/zlib_digests.h"

#include <zlib.h>

namespace {

void write_big_endian(Slice buffer, uint32 value) {
  uint8* out = buffer.writable_data();
  out[0] = static_cast<uint8>(value >> 24);
  out[1] = static_cast<uint8>(value >> 16);
  out[2] = static_cast<uint8>(value >> 8);
  out[3] = static_cast<uint8>(value);
}

}  // namespace

// The start values come from zlib itself: called with no buffer it answers 1 and 0.
Adler32Digest::Adler32Digest() : value(static_cast<uint32>(adler32(0, Z_NULL, 0))) {}

void Adler32Digest::update_hook(const uint8* data, int32 size) {
  value = static_cast<uint32>(adler32(value, data, static_cast<uInt>(size)));
}

void Adler32Digest::finish_hook(Slice buffer) {
  check_result_buffer(buffer, result_size());
  write_big_endian(buffer, value);
}

Crc32Digest::Crc32Digest() : value(static_cast<uint32>(crc32(0, Z_NULL, 0))) {}

void Crc32Digest::update_hook(const uint8* data, int32 size) {
  value = static_cast<uint32>(crc32(value, data, static_cast<uInt>(size)));
}

void Crc32Digest::finish_hook(Slice buffer) {
  check_result_buffer(buffer, result_size());
  write_big_endian(buffer, value);
}
