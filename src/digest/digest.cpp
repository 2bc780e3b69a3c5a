/*
 * Holds the shared Digest logic around the engines' hooks: update and finish raise FinalizedError
 * once the engine is finished, and the vector and hex forms size their buffer from result_size
 * before finishing through the Slice form.
 */
#include "digest/digest.h"

void Digest::update(Slice data) {
  if (finished_) raise(FinalizedError("finish already called"));
  update_hook(data.data(), data.size());
}

void Digest::finish(Slice buffer) {
  if (finished_) raise(FinalizedError("finish already called"));
  // Set first: a finish that fails still ends the engine's life.
  finished_ = true;
  finish_hook(buffer);
}

std::vector<uint8> Digest::finish() {
  // Exactly result_size bytes, so an engine's check_result_buffer accepts it.
  std::vector<uint8> result(static_cast<size_t>(result_size()), 0);
  finish(Slice(result.data(), static_cast<int32>(result.size())));
  return result;
}

String Digest::finish_hex() {
  std::vector<uint8> result = finish();
  return to_hex(Slice::read_only(result.data(), static_cast<int32>(result.size())));
}

void Digest::check_result_buffer(Slice buffer, int32 expected) {
  if (buffer.size() != expected) {
    raise(ArgumentError("Incorrect data size: " + std::to_string(buffer.size()) +
                        ", expected: " + std::to_string(expected)));
  }
}

String to_hex(Slice bytes) {
  // Below 2^30 bytes the text length, twice the byte count, stays within int32, which the index 2
  // * i uses.
  if (bytes.size() >= (1 << 30)) raise(OverflowError("Arithmetic overflow"));
  static constexpr char kDigits[] = "0123456789abcdef";
  String text(static_cast<size_t>(bytes.size()) * 2, '\0');
  for (int32 i = 0; i < bytes.size(); ++i) {
    // Example: byte 0xA7 gives kDigits[10] 'a' then kDigits[7] '7', so "a7".
    text[2 * i] = kDigits[bytes.data()[i] >> 4];
    text[2 * i + 1] = kDigits[bytes.data()[i] & 0x0F];
  }
  return text;
}
