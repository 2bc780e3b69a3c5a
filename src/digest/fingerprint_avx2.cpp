// Compiled with AVX2 enabled; called only on processors that have it.
#include "digest/fingerprint_xxh3.h"

void fingerprint_update_avx2(XXH3_state_t* state, const uint8* data, int32 size) {
  XXH3_128bits_update(state, data, static_cast<size_t>(size));
}
