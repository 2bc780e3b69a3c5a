// Must not compile: a Result dropped without a look at it.

#include "platform/result.h"

platform::Result<uint32> answer();

void drops_it() {
  answer();
}
