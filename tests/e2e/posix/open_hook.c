/* Loaded into the tool with LD_PRELOAD, it acts at exact moments of a run, with no timing
 * involved. It runs a command just before the Nth open of a path, that is, between two passes:
 *
 *   SIXSUM_HOOK_PATH   the path, as the tool passes it to open
 *   SIXSUM_HOOK_OPEN   N: the command runs before the Nth open of that path (1 = first)
 *   SIXSUM_HOOK_RUN    the command, run with /bin/sh -c; the open waits until it has ended
 *
 * The command runs without the hook, so whatever it opens is its own business. A command
 * that fails ends the tool with status 97, which no test takes for the tool's own.
 *
 * Or, with SIXSUM_HOOK_RUN_AT_READ K in place of SIXSUM_HOOK_OPEN, it runs the command before
 * the Kth read after each open of the path: while a one-read tool is reading it.
 *
 * And it makes one read of every open of that path fail, as a failing driver would:
 *
 *   SIXSUM_HOOK_READ_AT     K: the Kth read after each open of the path fails (1 = first)
 *   SIXSUM_HOOK_READ_ERRNO  the errno value that read fails with
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

static int opens_seen;

/* Reads made since each descriptor was opened on the path; -1 for other descriptors. */
#define TRACKED 1024
static int reads_seen[TRACKED];
static int tracking_started;

static int watched(const char* path) {
  const char* name = getenv("SIXSUM_HOOK_PATH");
  return name != NULL && strcmp(path, name) == 0;
}

static int after_open(const char* path, int fd) {
  if (!tracking_started) {
    for (int i = 0; i < TRACKED; ++i) reads_seen[i] = -1;
    tracking_started = 1;
  }
  if (fd >= 0 && fd < TRACKED) reads_seen[fd] = watched(path) ? 0 : -1;
  return fd;
}

static void run_command(const char* command) {
  const pid_t child = fork();
  if (child == 0) {
    unsetenv("LD_PRELOAD");
    execl("/bin/sh", "sh", "-c", command, (char*)NULL);
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    _exit(97);
  }
}

ssize_t read(int fd, void* buffer, size_t count) {
  static ssize_t (*next)(int, void*, size_t);
  if (next == NULL) next = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  const char* at = getenv("SIXSUM_HOOK_READ_AT");
  const char* code = getenv("SIXSUM_HOOK_READ_ERRNO");
  const char* run_at = getenv("SIXSUM_HOOK_RUN_AT_READ");
  const char* command = getenv("SIXSUM_HOOK_RUN");
  if (tracking_started && fd >= 0 && fd < TRACKED && reads_seen[fd] >= 0) {
    const int seen = ++reads_seen[fd];
    if (run_at != NULL && command != NULL && seen == atoi(run_at)) run_command(command);
    if (at != NULL && code != NULL && seen == atoi(at)) {
      errno = atoi(code);
      return -1;
    }
  }
  return next(fd, buffer, count);
}

static void before_open(const char* path) {
  const char* when = getenv("SIXSUM_HOOK_OPEN");
  const char* command = getenv("SIXSUM_HOOK_RUN");
  if (when == NULL || command == NULL || !watched(path)) return;
  if (++opens_seen != atoi(when)) return;
  run_command(command);
}

/* The mode argument is there only when the flags create a file. */
#define MODE_ARGUMENT(flags, rest)                                  \
  mode_t mode = 0;                                                  \
  va_start(rest, flags);                                            \
  if ((flags) & (O_CREAT | O_TMPFILE)) mode = va_arg(rest, mode_t); \
  va_end(rest);

#define HOOKED_OPEN(name)                                                                \
  int name(const char* path, int flags, ...) {                                           \
    static int (*next)(const char*, int, mode_t);                                        \
    va_list rest;                                                                        \
    MODE_ARGUMENT(flags, rest)                                                           \
    before_open(path);                                                                   \
    if (next == NULL) next = (int (*)(const char*, int, mode_t))dlsym(RTLD_NEXT, #name); \
    return after_open(path, next(path, flags, mode));                                    \
  }

#define HOOKED_OPENAT(name)                                                                   \
  int name(int directory, const char* path, int flags, ...) {                                 \
    static int (*next)(int, const char*, int, mode_t);                                        \
    va_list rest;                                                                             \
    MODE_ARGUMENT(flags, rest)                                                                \
    before_open(path);                                                                        \
    if (next == NULL) next = (int (*)(int, const char*, int, mode_t))dlsym(RTLD_NEXT, #name); \
    return after_open(path, next(directory, path, flags, mode));                              \
  }

HOOKED_OPEN(open)
HOOKED_OPEN(open64)
HOOKED_OPENAT(openat)
HOOKED_OPENAT(openat64)
