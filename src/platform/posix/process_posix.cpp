#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "platform/posix/posix_internal.h"
#include "platform/process.h"

namespace platform {
namespace {
bool parked[3] = {false, false, false};
}  // namespace

namespace posix {
bool is_parked(int descriptor) {
  return descriptor >= 0 && descriptor <= 2 && parked[descriptor];
}
}  // namespace posix

void prepare_process() {
  // A missing standard descriptor is taken by /dev/null so that no file opened later gets
  // its number; writes meant for it must not land in that file. The stream on it behaves
  // as one without a handle.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int spare = open("/dev/null", O_RDWR | O_CLOEXEC);
    // Without a usable /dev/null (a sandbox, a read-only or damaged /dev) any descriptor
    // holds the number as well: a parked one is never read or written.
    if (spare == -1) spare = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (spare == -1) continue;
    if (spare != fd) {
      dup2(spare, fd);
      close(spare);
    }
    parked[fd] = true;
  }
  // A reader that went away shows up as a failed write (code 109), not a signal; so does
  // a write beyond the file-size limit (ulimit -f), as a full disk (112).
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

std::optional<String> environment_variable(const char* name) {
  const char* value = getenv(name);
  if (value == nullptr) return std::nullopt;
  return String(value);
}

// POSIX consoles have no code pages: the terminal's own encoding is in force throughout.
bool utf8_code_page_valid() {
  return false;
}
uint32 console_input_code_page() {
  return 0;
}
uint32 console_output_code_page() {
  return 0;
}
bool set_console_input_code_page(uint32) {
  return false;
}
bool set_console_output_code_page(uint32) {
  return false;
}

Handle standard_error_handle() {
  return posix::is_parked(2) ? -1 : 2;
}

CurrentDirectory current_directory() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return {String(buffer.data()), 0};
    const int error = errno;
    if (error != ERANGE) return {std::nullopt, posix::winerror_from_errno(error)};
    buffer.resize(buffer.size() * 2);
  }
}

PathRules path_rules() {
  return PathRules::Posix;
}

}  // namespace platform
