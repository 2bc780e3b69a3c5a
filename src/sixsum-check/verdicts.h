#pragma once

#include "base/types.h"
#include "sixsum-check/entry_check.h"

// The lines sixsum-check writes on standard output, one per file, each name as sha256sum -c
// shows it (lists/shown_name.h):
//   NAME: OK                  every sum the entry gives matched
//   NAME: FAILED              a sum did not match, or the file changed while it was read
//   NAME: FAILED open or read it could not be read (or is missing)
//   NAME: NEW                 an audit met a file no entry names
//   NAME: MOVED from OLD      ... whose sums are those of an entry whose file is missing
String verdict_line(EntryOutcome::Verdict verdict, const String& name);
String new_file_line(const String& name);
String moved_line(const String& name, const String& old_name);
