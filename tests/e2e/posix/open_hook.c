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

#define FORWARD_OPEN(name, ...)    \
  static int (*next)(__VA_ARGS__); \
  if (next == NULL) next = (int (*)(__VA_ARGS__))dlsym(RTLD_NEXT, name);

int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  before_open(path);
  FORWARD_OPEN("open", const char*, int, mode_t)
  return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  before_open(path);
  FORWARD_OPEN("open64", const char*, int, mode_t)
  return next(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  before_open(path);
  FORWARD_OPEN("openat", int, const char*, int, mode_t)
  return next(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  before_open(path);
  FORWARD_OPEN("openat64", int, const char*, int, mode_t)
  return next(directory, path, flags, mode);
}
