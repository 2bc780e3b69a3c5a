/*
 * Escapes each UTF-8 character of a name as messages do, leaving quotes and "#" raw. It adds a
 * leading backslash when an escape changed something or the name began with one.
 */
#include "lists/shown_name.h"

#include "base/message_text.h"
#include "base/utf.h"

String shown_name(const String& name) {
  String escaped;
  escaped.reserve(name.size() + 1);
  bool marked = !name.empty() && name[0] == '\\';
  size_t i = 0;
  while (i < name.size()) {
    const Utf8Char c = decode_utf8(name.data(), name.size(), i);
    // A byte that does not decode is taken alone, so each step moves at least one byte.
    const size_t length = c.length == 0 ? 1 : c.length;
    const String one = name.substr(i, length);
    i += length;
    // Escapes of messages alone: sha256sum writes these as they are.
    if (one == "\"" || one == "#") {
      escaped += one;
      continue;
    }
    const String shown = escape_for_message(one);
    // A backslash alone does not mark the name; unless something else does, the name is returned
    // unchanged.
    if (shown != one && one != "\\") marked = true;
    escaped += shown;
  }
  return marked ? "\\" + escaped : name;
}
