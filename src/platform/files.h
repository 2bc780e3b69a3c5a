#pragma once

// Descriptor-level file and stream operations. Failures come back as the Windows error
// code or C runtime errno value they would have on Windows; the error kinds and messages
// are made by the caller, so both builds report the same way.

#include <cstdint>

#include "base/types.h"

namespace platform {

// An operating-system handle as the C runtime gives it for a descriptor.
using Handle = std::intptr_t;

// What _get_osfhandle makes of a descriptor: its handle (-1 and -2 stand for the other two).
enum class HandleStatus : uint8 {
  valid,
  not_open,   // the descriptor is not open; errno_value says why
  no_handle,  // the descriptor exists but has no handle behind it
};
struct HandleLookup {
  HandleStatus status;
  Handle handle;
  int32 errno_value;
};
HandleLookup handle_of(int32 descriptor);

struct OpenResult {
  // descriptor >= 0 on success. Otherwise winerror is the code of the failed open (non-zero),
  // or, when the handle could not be registered as a descriptor, errno_value says why.
  int32 descriptor = -1;
  uint32 winerror = 0;
  int32 errno_value = 0;
};
// Opens an existing file for reading only, sharing read, write and delete with others.
// permission_bits only decide the read-only attribute of a file that would be created.
OpenResult open_for_reading(const String& path, uint16 permission_bits);

struct IoResult {
  bool ok;
  int32 count;      // bytes (or UTF-16 units) transferred, when ok
  uint32 winerror;  // when not ok
};
IoResult read_file(Handle handle, void* destination, int32 count);
IoResult write_file(Handle handle, const void* data, int32 count);

// Reads up to max_units UTF-16 units typed at a console.
using ConsoleUnitReader = IoResult (*)(Handle handle, char16_t* units, int32 max_units);
// The reader of a console whose typed input comes as UTF-16 units, for the caller to turn
// into UTF-8 (Windows' console); null where a console delivers the bytes as typed (a POSIX
// terminal), which read_file reads like any other input, bytes that are no UTF-8 included.
ConsoleUnitReader console_unit_reader();

struct CloseResult {
  bool ok;
  int32 errno_value;
};
CloseResult close_descriptor(int32 descriptor);

// Puts a descriptor into binary (untranslated) mode.
void set_binary_mode(int32 descriptor);

// Whether the handle is a console, and its current mode.
bool get_console_mode(Handle handle, uint32* mode);
// Sets a console's mode; false when the console refuses or there is nothing to set.
bool set_console_mode(Handle handle, uint32 mode);

// The size in bytes of the file behind a handle, or -1 when it is no file on a disk (a
// console, a pipe, a device) or the size cannot be had.
int64 file_size(Handle handle);

// What can be learnt of an open file without reading it: enough to tell whether a second
// open of the same path meets the same file, of the same size. Whether its bytes are the
// same only the bytes can tell; times, links and permissions change without them.
struct FileFacts {
  enum class Kind {
    disk,     // a file on a disk: identity and size below
    stream,   // a pipe, FIFO or socket: what it delivered cannot be read a second time
    console,  // a console (a terminal on POSIX): typed input, different every time
    device,   // another device; identity below when the system gives one
  };
  Kind kind = Kind::device;
  bool identified = false;  // device and index are valid
  uint64 device = 0;        // device number; the volume serial number on Windows
  uint64 index = 0;         // inode number; the file index on Windows
  int64 size = 0;           // disk files only
};
FileFacts file_facts(Handle handle);

// How many columns wide the console or terminal behind a handle is; 0 when unknown.
int32 console_columns(Handle handle);

}  // namespace platform
