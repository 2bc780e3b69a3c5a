/* Loaded into the tool with LD_PRELOAD, it runs a command at one exact moment of a run: just
 * before the Nth open of a path, that is, between two passes, with no timing involved.
 *
 *   SIXSUM_HOOK_PATH   the path, as the tool passes it to open
 *   SIXSUM_HOOK_OPEN   N: the command runs before the Nth open of that path (1 = first)
 *   SIXSUM_HOOK_RUN    the command, run with /bin/sh -c; the open waits until it has ended
 *
 * The command runs without the hook, so whatever it opens is its own business. A command
 * that fails ends the tool with status 97, which no test takes for the tool's own.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static int opens_seen;

static void before_open(const char* path) {
  const char* watched = getenv("SIXSUM_HOOK_PATH");
  const char* when = getenv("SIXSUM_HOOK_OPEN");
  const char* command = getenv("SIXSUM_HOOK_RUN");
  if (watched == NULL || when == NULL || command == NULL || strcmp(path, watched) != 0) return;
  if (++opens_seen != atoi(when)) return;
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
    return next(path, flags, mode);                                                      \
  }

#define HOOKED_OPENAT(name)                                                                   \
  int name(int directory, const char* path, int flags, ...) {                                 \
    static int (*next)(int, const char*, int, mode_t);                                        \
    va_list rest;                                                                             \
    MODE_ARGUMENT(flags, rest)                                                                \
    before_open(path);                                                                        \
    if (next == NULL) next = (int (*)(int, const char*, int, mode_t))dlsym(RTLD_NEXT, #name); \
    return next(directory, path, flags, mode);                                                \
  }

HOOKED_OPEN(open)
HOOKED_OPEN(open64)
HOOKED_OPENAT(openat)
HOOKED_OPENAT(openat64)
