// Compiles: the forms the other files here break, written right. Proves that a failure of
// theirs is the misuse they show and not a broken include path or flag.

#include "platform/error_codes.h"
#include "platform/result.h"

platform::Result<uint32> answer();

platform::Result<uint32> passes_a_failure_on() {
  const platform::Result<uint32> got = answer();
  if (!got.ok()) return got.code();
  // Dropped on purpose, as the code does where nothing is left to do about a failure.
  static_cast<void>(answer());
  return platform::windows_error(platform::winerror::kInvalidHandle);
}
