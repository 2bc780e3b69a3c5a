#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/error_codes.h"
#include "platform/posix/posix_internal.h"
#include "platform/process.h"

namespace platform {
namespace {

struct Parked {
  bool parked = false;
  bool identified = false;
  dev_t device = 0;
  ino_t index = 0;
};
Parked parked[3];

bool broken_pipe_signal = true;

// Whether SIGPIPE, as the process was started, would end it.
bool broken_pipe_signal_in_place() {
  struct sigaction current;
  sigset_t blocked;
  if (sigaction(SIGPIPE, nullptr, &current) != 0 ||
      pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0)
    return false;
  return !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL &&
         sigismember(&blocked, SIGPIPE) == 0;
}

// The placeholder for a missing standard descriptor: a memory file of its own, whose identity
// nothing else shares, so that /dev/stdin naming it can be told from /dev/null named outright.
// Where memory files are not allowed, /dev/null, and without a usable /dev/null (a sandbox, a
// read-only or damaged /dev) any descriptor holds the number as well: a parked one is never
// read or written.
int open_placeholder() {
  int spare = memfd_create("sixsum: closed standard stream", MFD_CLOEXEC);
  if (spare == -1) spare = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (spare == -1) spare = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return spare;
}

}  // namespace

namespace posix {
bool is_parked(int descriptor) {
  return descriptor >= 0 && descriptor <= 2 && parked[descriptor].parked;
}

bool broken_pipe_signal_at_start() {
  return broken_pipe_signal;
}

bool is_parked_file(uint64 device, uint64 index) {
  for (const Parked& slot : parked) {
    if (slot.identified && slot.device == device && slot.index == index) return true;
  }
  return false;
}
}  // namespace posix

void prepare_process() {
  // A missing standard descriptor is taken by a placeholder so that no file opened later gets
  // its number; writes meant for it must not land in that file. The stream on it behaves
  // as one without a handle.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int spare = open_placeholder();
    if (spare == -1) continue;
    if (spare != fd) {
      dup2(spare, fd);
      close(spare);
    }
    Parked& slot = parked[fd];
    slot.parked = true;
    struct stat st;
    if (fstat(fd, &st) == 0) {
      slot.identified = true;
      slot.device = st.st_dev;
      slot.index = st.st_ino;
    }
  }
  // A reader that went away shows up as a failed write (code 109), not a signal; so does
  // a write beyond the file-size limit (ulimit -f), as a full disk (112). What SIGPIPE
  // would have done is noted first: a companion ends as its peers end on a closed pipe.
  broken_pipe_signal = broken_pipe_signal_in_place();
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

std::optional<String> environment_variable(const char* name) {
  const char* value = getenv(name);
  if (value == nullptr) return std::nullopt;
  return String(value);
}

Handle standard_error_handle() {
  return posix::is_parked(2) ? -1 : 2;
}

Result<String> current_directory() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return String(buffer.data());
    const int error = errno;
    if (error != ERANGE) return windows_error(posix::winerror_from_errno(error));
    buffer.resize(buffer.size() * 2);
  }
}

PathRules path_rules() {
  return PathRules::Posix;
}

}  // namespace platform
