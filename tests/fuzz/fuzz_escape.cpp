// Path escaping for messages: whatever bytes a path holds, the escaped form is valid UTF-8
// with no control character left in it, so a report can never be cut or garbled by a name.
#include <cstdint>
#include <cstdlib>

#include "base/message_text.h"
#include "base/utf.h"
#include "errors/os_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String path(reinterpret_cast<const char*>(data), size);
  const String escaped = escape_for_message(path);
  size_t i = 0;
  while (i < escaped.size()) {
    const Utf8Char c = decode_utf8(escaped.data(), escaped.size(), i);
    if (c.length == 0) std::abort();                                // not UTF-8
    if (c.code_point < 0x20 || c.code_point == 0x7F) std::abort();  // a control character
    i += c.length;
  }
  // Nothing is dropped: every input byte leaves at least one character behind.
  if (escaped.size() < path.size()) std::abort();
  return 0;
}
