/*
 * Builds the per-file lines sixsum-check writes: each name goes through shown_name, and the
 * verdict picks the words after the colon.
 */
#include "sixsum-check/verdicts.h"

#include "lists/shown_name.h"

String verdict_line(EntryOutcome::Verdict verdict, const String& name) {
  switch (verdict) {
    case EntryOutcome::Verdict::ok:
      return shown_name(name) + ": OK";
    case EntryOutcome::Verdict::failed:
      return shown_name(name) + ": FAILED";
    // Unreadable and missing share one line, as does any value the switch does not name: each
    // breaks out to the return below.
    case EntryOutcome::Verdict::unreadable:
    case EntryOutcome::Verdict::missing:
      break;
  }
  return shown_name(name) + ": FAILED open or read";
}

String new_file_line(const String& name) {
  return shown_name(name) + ": NEW";
}

String moved_line(const String& name, const String& old_name) {
  return shown_name(name) + ": MOVED from " + shown_name(old_name);
}
