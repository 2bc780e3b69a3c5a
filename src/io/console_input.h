#pragma once

#include "base/types.h"
#include "platform/files.h"

// Where console input comes from: fills up to max_units UTF-16 units.
using ConsoleUnitSource = platform::IoResult (*)(platform::Handle handle, char16_t* units,
                                                 int32 max_units);

// Serves a read of up to count bytes from a console handle, as UTF-8.
int32 read_console_utf8(platform::Handle handle, uint8* destination, int32 count,
                        ConsoleUnitSource source = platform::read_console);
