#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bitset>
#include <climits>
#include <cstring>

#include "base/utf.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/posix/posix_internal.h"

namespace platform {
namespace {

// Windows tells a missing file (2) from a missing directory on the way to it (3).
WinError not_found_code(const String& path) {
  const size_t slash = path.find_last_of('/');
  if (path.empty()) return winerror::kPathNotFound;
  if (slash == String::npos || slash == 0) return winerror::kFileNotFound;
  struct stat st;
  const String parent = path.substr(0, slash);
  if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return winerror::kPathNotFound;
  return winerror::kFileNotFound;
}

// The descriptors this layer opened and has not closed: the part of the C runtime's
// descriptor table that Windows keeps in the process. Looking a file's descriptor up here
// costs no system call, which matters because every read of a pass starts with the look-up.
// Others (the standard descriptors, numbers beyond the table) are asked of the kernel.
// Files are opened and closed on several threads at once (the list writer's workers): each
// bit is set and cleared with an atomic operation on its word, so that one thread's change
// cannot undo another's in the same word.
constexpr size_t kTracked = 4096;
constexpr size_t kWordBits = 64;
std::atomic<uint64> opened_here[kTracked / kWordBits];

bool known_open(int descriptor) {
  if (descriptor < 0 || static_cast<size_t>(descriptor) >= kTracked) return false;
  const size_t index = static_cast<size_t>(descriptor);
  return (opened_here[index / kWordBits].load(std::memory_order_relaxed) >> (index % kWordBits)) &
         1;
}

// Sets or clears a descriptor's bit in one of these tables; one past them has none.
void mark(std::atomic<uint64>* table, int descriptor, bool on) {
  if (descriptor < 0 || static_cast<size_t>(descriptor) >= kTracked) return;
  const size_t index = static_cast<size_t>(descriptor);
  const uint64 bit = uint64{1} << (index % kWordBits);
  if (on) {
    table[index / kWordBits].fetch_or(bit, std::memory_order_relaxed);
  } else {
    table[index / kWordBits].fetch_and(~bit, std::memory_order_relaxed);
  }
}

void set_known_open(int descriptor, bool open) {
  mark(opened_here, descriptor, open);
}

// POSIX's ctime in nanoseconds: FileFacts::change_time.
int64 change_time_of(const struct stat& st) {
  return static_cast<int64>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

}  // namespace

Result<Handle> handle_of(int32 descriptor) {
  if (posix::is_parked(descriptor)) return kNoHandle;
  if (known_open(descriptor)) return descriptor;
  if (fcntl(descriptor, F_GETFD) == -1) {
    const int error = errno;
    return errno_error(posix::windows_errno(error));
  }
  return descriptor;
}

namespace {

// Opens path for reading as Windows would let it be opened; regular: whether it is a
// regular file.
Result<int32> open_reading(const String& path, bool& regular) {
  // O_NONBLOCK only for the open itself, so that a FIFO without a writer cannot hang it.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd == -1) {
    const int error = errno;
    if (error == ENOENT) return windows_error(not_found_code(path));
    return windows_error(posix::winerror_from_errno(error));
  }
  struct stat st;
  const bool stated = fstat(fd, &st) == 0;
  if (stated && S_ISDIR(st.st_mode)) {
    // A directory cannot be opened as a file on Windows without backup semantics.
    close(fd);
    return windows_error(winerror::kAccessDenied);
  }
  if (stated &&
      posix::is_parked_file(static_cast<uint64>(st.st_dev), static_cast<uint64>(st.st_ino))) {
    // /dev/stdin and the like, naming a standard stream that was closed at start: that
    // stream has no handle, and the placeholder holding its number has no content to give.
    close(fd);
    return windows_error(winerror::kInvalidHandle);
  }
  regular = stated && S_ISREG(st.st_mode);
  // A regular file reads the same either way; anything else blocks from here on.
  if (!regular) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  // Every pass reads the file from start to end: a larger read-ahead keeps the disk ahead of
  // the hashing when the file is not cached. Only a hint, so its result does not matter.
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  set_known_open(fd, true);
  return fd;
}

// The descriptors that hold a read lease, in the same form as opened_here: the lease-break
// signal names no descriptor, so its handler looks through these.
std::atomic<uint64> leased_here[kTracked / kWordBits];

void set_leased(int descriptor, bool leased) {
  mark(leased_here, descriptor, leased);
}

// Closes a descriptor of ours, its bits cleared first (the slot is free afterwards either
// way, as after the C runtime's _close): close's own result.
int close_tracked(int descriptor) {
  set_known_open(descriptor, false);
  set_leased(descriptor, false);
  return close(descriptor);
}

// The kernel's signal that a lease is being broken (SIGIO, no F_SETSIG: a standard signal
// coalesces, so each delivery looks at every lease). A lease under a break reads as
// F_UNLCK; it is given up at once, so that the writer's open goes on without waiting for
// the lease-break time. The reader learns of it from F_GETLEASE when its read ends.
// Async-signal-safe: atomic loads and fcntl only.
void on_lease_break(int) {
  const int saved = errno;
  for (size_t word = 0; word < kTracked / kWordBits; ++word) {
    uint64 bits = leased_here[word].load(std::memory_order_relaxed);
    while (bits != 0) {
      const int bit = __builtin_ctzll(bits);
      bits &= bits - 1;
      const int fd = static_cast<int>(word * kWordBits) + bit;
      if (fcntl(fd, F_GETLEASE) == F_UNLCK) fcntl(fd, F_SETLEASE, F_UNLCK);
    }
  }
  errno = saved;
}

// Once, before the first lease: SIGIO would otherwise end the process. The installing
// thread takes the signal even where the parent left it blocked.
bool lease_breaks_handled() {
  static const bool installed = [] {
    struct sigaction action = {};
    action.sa_handler = on_lease_break;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGIO, &action, nullptr) != 0) return false;
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    pthread_sigmask(SIG_UNBLOCK, &io, nullptr);
    return true;
  }();
  return installed;
}

}  // namespace

Result<int32> open_for_reading(const String& path, uint16 /*permission_bits: nothing is created*/) {
  bool regular = false;
  return open_reading(path, regular);
}

Result<GuardedOpen> open_guarded(const String& path, uint16 /*permission_bits*/) {
  bool regular = false;
  const Result<int32> opened = open_reading(path, regular);
  if (!opened.ok()) return opened.code();
  GuardedOpen open{Handle{opened.value()}, false};
  const int fd = opened.value();
  // Refused while anyone has the file open for writing (EAGAIN), for a file of another
  // owner without CAP_LEASE (EACCES), and where the file system keeps no leases (EINVAL):
  // the file is then read unguarded.
  if (regular && static_cast<size_t>(fd) < kTracked && lease_breaks_handled()) {
    // Marked once taken, so that the handler never gives up a lease about to be taken. A
    // break in between only waits for the close (or the lease-break time), and is still
    // seen by guard_stands: a lease under a break reads as F_UNLCK.
    open.guarded = fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (open.guarded) set_leased(fd, true);
  }
  return open;
}

bool guard_stands(Handle handle) {
  return fcntl(static_cast<int>(handle), F_GETLEASE) == F_RDLCK;
}

Result<Handle> open_handle_for_reading(const String& path) {
  // A descriptor is the handle here.
  const Result<int32> opened = open_for_reading(path, kReadPermissionBits);
  if (!opened.ok()) return opened.code();
  return Handle{opened.value()};
}

Result<void> close_handle(Handle handle) {
  if (close_tracked(static_cast<int>(handle)) == 0) return {};
  return windows_error(posix::winerror_from_errno(errno));
}

Result<void> rewind_file(Handle handle) {
  if (lseek(static_cast<int>(handle), 0, SEEK_SET) == 0) return {};
  return windows_error(posix::winerror_from_errno(errno));
}

Result<int32> read_file(Handle handle, void* destination, int32 count) {
  for (;;) {
    const ssize_t n = read(static_cast<int>(handle), destination, static_cast<size_t>(count));
    if (n >= 0) return static_cast<int32>(n);
    if (errno == EINTR) continue;
    return windows_error(posix::winerror_from_read_errno(errno));
  }
}

// Async-signal-safe (write and poll alone): the direct report writes through here.
Result<int32> write_file(Handle handle, const void* data, int32 count) {
  const int fd = static_cast<int>(handle);
  for (;;) {
    const ssize_t n = write(fd, data, static_cast<size_t>(count));
    if (n >= 0) return static_cast<int32>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Left non-blocking by whoever shares it, and full for now: a Windows write would
      // simply wait, so this one waits for room too, asleep rather than spinning.
      struct pollfd room = {fd, POLLOUT, 0};
      if (poll(&room, 1, -1) >= 0 || errno == EINTR) continue;
      return windows_error(posix::winerror_from_errno(errno));
    }
    return windows_error(posix::winerror_from_errno(errno));
  }
}

Result<void> close_descriptor(int32 descriptor) {
  // Like the C runtime's _close, the slot is free afterwards whether or not close succeeded.
  if (close_tracked(descriptor) == 0) return {};
  return errno_error(posix::windows_errno(errno));
}

Result<void> set_binary_mode(int32 /*descriptor*/) {
  // POSIX descriptors never translate line ends.
  return {};
}

int64 file_size(Handle handle) {
  struct stat st;
  if (fstat(static_cast<int>(handle), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64>(st.st_size);
}

Result<FileFacts> file_facts(Handle handle) {
  FileFacts facts;
  const int fd = static_cast<int>(handle);
  struct stat st;
  if (fstat(fd, &st) != 0) return windows_error(posix::winerror_from_errno(errno));
  // Only a character device can be a terminal: a file is not asked (a checked list of many
  // small files pays for every system call).
  if (S_ISCHR(st.st_mode) && isatty(fd)) {
    facts.kind = FileFacts::Kind::console;
    return facts;
  }
  facts.identified = true;
  facts.device = static_cast<uint64>(st.st_dev);
  facts.index = static_cast<uint64>(st.st_ino);
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    facts.kind = FileFacts::Kind::stream;
  } else if (S_ISREG(st.st_mode)) {
    facts.kind = FileFacts::Kind::disk;
    facts.size = static_cast<int64>(st.st_size);
    facts.change_time = change_time_of(st);
  } else if (S_ISBLK(st.st_mode)) {
    facts.kind = FileFacts::Kind::block;
  }
  return facts;
}

Result<FileFacts> file_facts_without_device(Handle handle) {
  // One fstat gives the device with the rest.
  return file_facts(handle);
}

Result<FileFacts> file_facts_again(Handle handle, const FileFacts& before) {
  FileFacts facts = before;
  if (before.kind != FileFacts::Kind::disk) return facts;
  struct stat st;
  if (fstat(static_cast<int>(handle), &st) != 0)
    return windows_error(posix::winerror_from_errno(errno));
  facts.size = static_cast<int64>(st.st_size);
  facts.change_time = change_time_of(st);
  return facts;
}

Result<uint64> file_index(Handle handle) {
  struct stat st;
  if (fstat(static_cast<int>(handle), &st) != 0)
    return windows_error(posix::winerror_from_errno(errno));
  return static_cast<uint64>(st.st_ino);
}

int64 size_by_name(const String& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64>(st.st_size);
}

bool names_directory(const String& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool name_too_long(const String& path) {
  if (path.size() >= PATH_MAX) return true;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == String::npos ? path.size() : slash;
    if (end - start > NAME_MAX) return true;
    if (slash == String::npos) return false;
    start = slash + 1;
  }
}

bool leads_through_file(const String& path) {
  // The nearest name on the way that exists decides: a missing folder further up makes the
  // path missing, whatever stands above it.
  for (size_t slash = path.rfind('/'); slash != String::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    struct stat st;
    if (stat(path.substr(0, slash).c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
    if (errno != ENOENT) return errno == ENOTDIR;
  }
  return false;
}

}  // namespace platform
