#pragma once

#include "digest/digest.h"

// The two 32-bit checksums, computed by zlib's running functions (previous value, bytes,
// length). The result is the value as four bytes, most significant first.
class ZlibChecksumDigest : public Digest {
 public:
  int32 result_size() override { return 4; }

 protected:
  // zlib's running form: adler32 or crc32.
  using RunningFunction = unsigned long (*)(unsigned long, const unsigned char*, unsigned int);
  explicit ZlibChecksumDigest(RunningFunction function);

  void update_hook(const uint8* data, int32 size) override;
  void finish_hook(Slice buffer) override;

 private:
  RunningFunction function_;
  uint32 value;
};

class Adler32Digest : public ZlibChecksumDigest {
 public:
  Adler32Digest();
};

class Crc32Digest : public ZlibChecksumDigest {
 public:
  Crc32Digest();
};
