#pragma once

#include "base/types.h"
#include "platform/error_codes.h"

// Why a file could not be opened or read, in the words coreutils' tools give ("No such file
// or directory", "Permission denied", "Is a directory"), the same in both companions, and
// whether nothing of that name exists: the one failure a check may pass over
// (--ignore-missing), so that it never passes over a file it could not read.
struct FailureReason {
  String text;
  bool missing = false;
};

// path: the name that was opened, which tells apart the failures a system reports alike (a
// missing folder on the way, a file on the way, a name too long, a folder opened as a file).
// opened: what was opened at path, a file to read or a folder to walk.
enum class Opened : uint8 { file, folder };
FailureReason failure_reason(platform::OsCode code, const String& path,
                             Opened opened = Opened::file);
