#pragma once

#include <string>

#include "base/types.h"

// A text as error messages show it: valid UTF-8 with every control, format or separator
// character, backslash, double quote and "#{" written as an escape, so that a name holding
// a line end or an escape sequence cannot split a report's line or drive the terminal. A
// byte that is no UTF-8 shows as \xHH.
String escape_for_message(const String& text);

// A system text in UTF-8 with white space (Unicode spaces and line ends) cut from both ends.
String strip_system_text(const std::u16string& units);
