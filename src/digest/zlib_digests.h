#pragma once

#include "digest/digest.h"

// The two 32-bit checksums, computed by zlib's running functions. The result is the value
// as four bytes, most significant first.
class Adler32Digest : public Digest {
 public:
  Adler32Digest();
  int32 result_size() override { return 4; }

 protected:
  void update_hook(const uint8* data, int32 size) override;
  void finish_hook(Slice buffer) override;

 private:
  uint32 value;
};

class Crc32Digest : public Digest {
 public:
  Crc32Digest();
  int32 result_size() override { return 4; }

 protected:
  void update_hook(const uint8* data, int32 size) override;
  void finish_hook(Slice buffer) override;

 private:
  uint32 value;
};
