#pragma once

#include "base/types.h"

// A name as sha256sum -c shows it in a verdict: as it is, unless it holds a line end, in
// which case a backslash leads and backslashes and line ends are escaped ("\\", "\n"), so
// that the verdict stays one line. Where sha256sum would write a control character, a byte
// that is no UTF-8 or a character that messages escape raw, the name is escaped the same
// way, those characters as messages show them ("\t", "\e", "\xFF"): a list from elsewhere
// must not drive the terminal the verdicts are shown on. A name that starts with a backslash
// is escaped too, as coreutils 9.4 and later do: a shown name that starts with one is always
// the escaped form, so that no two names are shown alike ("a" and a tab, and "\a\t").
String shown_name(const String& name);
