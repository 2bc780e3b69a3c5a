#pragma once

// Descriptor-level file and stream operations. A call that can fail answers with a Result
// (platform/result.h): its value, or the code the failure has on Windows, a Windows error
// code or, for a failure inside the C runtime, an errno value; the code's numbering says
// which. The error kinds and messages are made by the caller from that code, so both builds
// report the same way.

#include <cstdint>
#include <optional>

#include "base/types.h"
#include "platform/result.h"

namespace platform {

// An operating-system handle as the C runtime gives it for a descriptor.
using Handle = std::intptr_t;

// What _get_osfhandle gives for a descriptor that exists but has no handle behind it.
constexpr Handle kNoHandle = -2;

// What _get_osfhandle makes of a descriptor: its handle, kNoHandle, or, for a descriptor
// that is not open, the errno value of the failed look-up.
Result<Handle> handle_of(int32 descriptor);

// The handle of a descriptor to make calls on; none when it is not open or has no handle.
inline std::optional<Handle> usable_handle(int32 descriptor) {
  const Result<Handle> lookup = handle_of(descriptor);
  if (!lookup.ok() || lookup.value() == kNoHandle) return std::nullopt;
  return lookup.value();
}

// Opens an existing file for reading only, sharing read, write and delete with others, and
// gives its descriptor. A failed open gives the Windows error code of the refusal, or the
// errno value of a handle that could not be registered as a descriptor.
// permission_bits only decide the read-only attribute of a file that would be created.
Result<int32> open_for_reading(const String& path, uint16 permission_bits);
// The permission bits every reader here gives: a file an open would create is an ordinary one.
inline constexpr uint16 kReadPermissionBits = 0644;

// Opens an existing file for reading as open_for_reading does, and gives the system's handle
// with no C runtime descriptor around it, for a reader that needs nothing but read_file: on
// Windows a descriptor costs a question of the file's type of its own, and the runtime's
// locks at both ends. Released with close_handle, whose failure is the Windows error code.
Result<Handle> open_handle_for_reading(const String& path);
Result<void> close_handle(Handle handle);

// An open for reading that keeps writers out while it is open, where the system gives a way:
// on Windows the open shares reading and deleting but not writing; on POSIX a regular
// file gets a read lease, which the kernel refuses while anyone holds the file open for
// writing (a writable mapping included) and breaks at any later open for writing or
// truncation. Where none can be had (someone has it open for writing, a file of another
// owner, a file system without leases) the file is opened as open_for_reading opens it and
// guarded is false: the caller must find a write by other means.
// The handle is released with close_handle.
struct GuardedOpen {
  Handle handle{};
  bool guarded = false;
};
Result<GuardedOpen> open_guarded(const String& path, uint16 permission_bits);

// Whether the guard of an open_guarded handle still stands: nobody has opened the file
// for writing or truncated it since. A broken lease is given up at once, so that the writer
// never waits for this reader; this is how the reader learns of it afterwards. Always true
// on Windows, where no open for writing gets past the share mode.
bool guard_stands(Handle handle);

// Moves the reading of a file back to its start, for a second read of the same open file.
Result<void> rewind_file(Handle handle);

// The bytes transferred, or the Windows error code of the failure.
Result<int32> read_file(Handle handle, void* destination, int32 count);
Result<int32> write_file(Handle handle, const void* data, int32 count);

// Releases a descriptor (its slot is free afterwards either way); a failure is the C
// runtime's errno value.
Result<void> close_descriptor(int32 descriptor);

// Puts a descriptor into binary (untranslated) mode; a refusal is the C runtime's errno value.
Result<void> set_binary_mode(int32 descriptor);

// The size in bytes of the file behind a handle, or -1 when it is no file on a disk (a
// console, a pipe, a device) or the size cannot be had: a plain answer, since every caller
// treats an unknown size as no size (a status line without a share done).
int64 file_size(Handle handle);

// What can be learnt of an open file without reading it: enough to tell whether a second
// open of the same path meets the same file, of the same size. Whether its bytes are the
// same only the bytes can tell; times, links and permissions change without them.
struct FileFacts {
  enum class Kind {
    disk,     // a file on a disk: identity and size below
    stream,   // a pipe, FIFO or socket: what it delivered cannot be read a second time
    console,  // a console (a terminal on POSIX): typed input, different every time
    device,   // another device (a character device); identity below when the system gives one
    block,    // a block device (a disk, or a disk image attached as one): read like a file
  };
  Kind kind = Kind::device;
  bool identified = false;  // device and index are valid
  uint64 device = 0;        // device number; the volume serial number on Windows
  uint64 index = 0;         // inode number; the file index on Windows
  int64 size = 0;           // disk files only
  // When its data or its facts last changed (POSIX's ctime; Windows' ChangeTime, or the
  // last write where the file system keeps no change time), in the system's own units; disk
  // files only. Any write moves it, even one that puts the bytes and the write time back.
  int64 change_time = 0;
};
// Fails only when the system cannot describe an open handle at all.
Result<FileFacts> file_facts(Handle handle);
// The same less the identity where the system gives it by questions of their own: on
// Windows the volume's serial number comes with the index or not at all, and Wine answers it
// through its mount manager, a round trip to another process that takes longer than reading
// a small file. identified is then false. A job that reads many files asks for the index
// (file_index) only when it has files to exclude, and for the device only when an index
// matches: a handle stays on its volume.
Result<FileFacts> file_facts_without_device(Handle handle);
// The facts of a handle looked at before (before: what file_facts or file_facts_without_device
// gave), looked at again: its size and change time as they are now, its kind and identity as
// they were, since they cannot change while the handle is open.
Result<FileFacts> file_facts_again(Handle handle, const FileFacts& before);
// The index of an open file on its volume, FileFacts::index, from one question.
Result<uint64> file_index(Handle handle);

// Whether two looks at a path met the same file, of the same size: its kind, its identity
// and its size agree. Times, links, owners and permissions are left out: they change without
// the bytes (a chmod, a new hard link, a read that moves the access time). Whether the bytes
// stayed the same is for the caller to judge, by the change time or by the bytes.
inline bool same_file(const FileFacts& a, const FileFacts& b) {
  return a.kind == b.kind && a.identified == b.identified && a.device == b.device &&
         a.index == b.index && a.size == b.size;
}

// Why an open of a path may have failed, learnt without opening anything (a failed open's
// code alone does not say): whether the path names a directory, and whether a name on the
// way to it is something other than a directory, which makes the path lead through a file.
bool names_directory(const String& path);
// The size of the file a path names (a link followed), without opening it, or -1 when it
// names no file with a size: cheap enough for a status line's totals, never a fact to
// trust.
int64 size_by_name(const String& path);
bool leads_through_file(const String& path);
// Whether a path is longer, or has a name in it longer, than the system lets any file have:
// such a path is not a missing file but one that cannot be, however its open failed (Wine
// and older Windows say "not found" for it).
bool name_too_long(const String& path);

}  // namespace platform
