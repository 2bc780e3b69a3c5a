#include "digest/fingerprint.h"

#include <new>

#include "digest/fingerprint_xxh3.h"
#include "errors/os_errors.h"
#include "platform/random.h"

void fingerprint_update_baseline(XXH3_state_t* state, const uint8* data, int32 size) {
  XXH3_128bits_update(state, data, static_cast<size_t>(size));
}

namespace {

static_assert(sizeof(XXH3_state_t) <= ContentFingerprint::kStateSize);
static_assert(alignof(XXH3_state_t) <= ContentFingerprint::kStateAlignment);

using UpdateFunction = void (*)(XXH3_state_t*, const uint8*, int32);

// Every pass feeds each chunk to the fingerprint as well as to its engine, so its speed is a
// share of every pass: the AVX2 form where the processor has it.
UpdateFunction chosen_update() {
  static const UpdateFunction chosen =
      __builtin_cpu_supports("avx2") ? fingerprint_update_avx2 : fingerprint_update_baseline;
  return chosen;
}

// As large as XXH3's own: the size its speed was tuned for.
struct Secret {
  alignas(64) uint8 bytes[XXH3_SECRET_DEFAULT_SIZE];
};

const Secret& process_secret() {
  static const Secret secret = [] {
    Secret drawn;
    const platform::Result<void> filled = platform::fill_random(drawn.bytes, sizeof drawn.bytes);
    if (!filled.ok()) raise(runtime_error("Random source", filled.code()));
    return drawn;
  }();
  return secret;
}

XXH3_state_t* as_state(std::byte* bytes) {
  return reinterpret_cast<XXH3_state_t*>(bytes);
}

const XXH3_state_t* as_state(const std::byte* bytes) {
  return reinterpret_cast<const XXH3_state_t*>(bytes);
}

}  // namespace

ContentFingerprint::ContentFingerprint() {
  XXH3_state_t* state = new (state_) XXH3_state_t;
  XXH3_INITSTATE(state);
  const Secret& secret = process_secret();
  XXH3_128bits_reset_withSecret(state, secret.bytes, sizeof secret.bytes);
}

void ContentFingerprint::update(const uint8* data, int32 size) {
  if (size > 0) chosen_update()(as_state(state_), data, size);
}

ContentFingerprint::Value ContentFingerprint::value() const {
  const XXH128_hash_t hash = XXH3_128bits_digest(as_state(state_));
  return {hash.low64, hash.high64};
}
