#pragma once

#include <memory>
#include <vector>

#include "errors/errors.h"
#include "errors/slice.h"

// The streaming checksum contract every engine meets: fed any number of times, finished
// exactly once. Engines supply the three hooks.
class Digest {
 public:
  SIXSUM_ERROR_KIND(FinalizedError, Exception, "Digest::FinalizedError");

  static constexpr int32 kChunkSize = 32768;

  virtual ~Digest() = default;

  void update(Slice data);

  // Reads the stream to its end through one buffer of kChunkSize bytes and absorbs every
  // chunk. The stream is anything with int32 read(Slice), 0 at end of input.
  template <class Stream>
  void update_from_stream(Stream& stream);

  virtual int32 result_size() = 0;

  void finish(Slice buffer);
  std::vector<uint8> finish();
  String finish_hex();

  bool finished() const { return finished_; }

 protected:
  virtual void update_hook(const uint8* data, int32 size) = 0;
  virtual void finish_hook(Slice buffer) = 0;

  // Refuses a result buffer of the wrong size before anything is written to it.
  static void check_result_buffer(Slice buffer, int32 expected);

 private:
  bool finished_ = false;
};

// Lowercase hexadecimal, two characters per byte, high nibble first.
String to_hex(Slice bytes);

template <class Stream>
void Digest::update_from_stream(Stream& stream) {
  // Aligned to a cache line, so the OS copies each read into whole lines.
  struct alignas(64) Chunk {
    uint8 bytes[kChunkSize];
  };
  const auto buffer = std::make_unique_for_overwrite<Chunk>();
  const Slice whole(buffer->bytes, kChunkSize);
  for (;;) {
    const int32 count = stream.read(whole);
    if (count <= 0) return;
    update(whole.view(0, count));
  }
}
