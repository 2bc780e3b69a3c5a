#include <string.h>

// A checked copy into no buffer at all: the C runtime calls its invalid-parameter handler.
bool pass_invalid_parameter() {
  void* volatile destination = nullptr;
  memcpy_s(destination, 1, "x", 1);
  return true;
}
