// Must not compile: a Windows code returned as if it were the value (a success holding 6).

#include "platform/error_codes.h"
#include "platform/result.h"

platform::Result<uint32> code_as_value() {
  return platform::winerror::kInvalidHandle;
}
