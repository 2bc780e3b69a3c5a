// Must not compile: a Result made from a bare Windows code.

#include "platform/error_codes.h"
#include "platform/result.h"

uint32 code_as_value() {
  platform::Result<uint32> r = platform::winerror::kInvalidHandle;
  return r.ok() ? r.value() : 0;
}
