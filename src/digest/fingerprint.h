#pragma once

#include <cstddef>

#include "base/types.h"

// A fast 128-bit fingerprint of a byte stream (xxHash's XXH3), for telling whether two reads
// of a file met the same bytes. Not a checksum the tool reports. XXH3's own secret is public,
// and with it two different contents of one size and one fingerprint are quick to make; so
// every fingerprint of a process is keyed with a secret drawn from the system's random source
// on first use. Nobody outside the process knows it, so no file can be prepared to collide
// under it: a changed content shows as a changed fingerprint, whoever changed it.
class ContentFingerprint {
 public:
  struct Value {
    uint64 low = 0;
    uint64 high = 0;
    bool operator==(const Value&) const = default;
  };

  // Raises RuntimeError when the system gives no random bytes for the secret.
  ContentFingerprint();
  ContentFingerprint(const ContentFingerprint&) = delete;
  ContentFingerprint& operator=(const ContentFingerprint&) = delete;

  void update(const uint8* data, int32 size);
  // The fingerprint of everything fed so far; feeding may go on afterwards.
  Value value() const;

  // The state of XXH3's streaming form, kept here so that no pass allocates for it.
  static constexpr size_t kStateSize = 640;
  static constexpr size_t kStateAlignment = 64;

 private:
  alignas(kStateAlignment) std::byte state_[kStateSize];
};
