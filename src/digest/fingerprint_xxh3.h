#pragma once

// Shared by the two compilations of XXH3's streaming update: the library's header-only form,
// with every function local to the file that includes this.

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "base/types.h"

// The same update compiled for the baseline instruction set and for AVX2; the results are the
// same, AVX2 is about four times as fast on chunks in the cache.
void fingerprint_update_baseline(XXH3_state_t* state, const uint8* data, int32 size);
void fingerprint_update_avx2(XXH3_state_t* state, const uint8* data, int32 size);
