// The POSIX half of test_support.h.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "test_support.h"

namespace test {

const bool kWindows = false;

void set_environment(const char* name, const char* value) {
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

namespace os {

String temp_root() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR both fall back to /tmp.
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

void make_dir(const String& path) {
  mkdir(path.c_str(), 0700);
}

void remove_tree(const String& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const String name = entry->d_name;
      if (name == "." || name == "..") continue;
      const String child = path + "/" + name;
      struct stat st;
      // A link to a folder goes, never what it leads to.
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Only real folders are recursed into: lstat reports a link to a folder as a link, so that
        // link goes through std::remove instead.
        remove_tree(child);
      } else {
        std::remove(child.c_str());
      }
    }
    closedir(dir);
  }
  // Runs after the entries are gone, since rmdir removes only an empty folder; its result is not
  // checked.
  rmdir(path.c_str());
}

}  // namespace os

bool make_fifo(const String& path) {
  return mkfifo(path.c_str(), 0600) == 0;
}

bool make_folder_link(const String& target, const String& path) {
  return symlink(target.c_str(), path.c_str()) == 0;
}

void rewrite_keeping_time(const String& path, const std::string& content) {
  struct stat before;
  stat(path.c_str(), &before);
  write_file(path, content);
  // Access and modification times from before the write are put back; flags 0 means a symbolic
  // link at path is followed.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

CapturedStderr::CapturedStderr() : file_(dir_.path() + "/stderr.txt") {
  // Text still buffered in stderr is flushed first, so it reaches the real standard error rather
  // than the capture file.
  std::fflush(stderr);
  saved_ = dup(2);
  const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Descriptor 2 now refers to the file, so the separate descriptor from open is closed.
  dup2(fd, 2);
  close(fd);
}

CapturedStderr::~CapturedStderr() {
  dup2(saved_, 2);
  close(saved_);
}

Pipe::Pipe() {
  int fds[2];
  if (pipe(fds) != 0) return;
  // With the read end non-blocking, drain's read returns -1 once the pipe is empty, or 0 once the
  // write end is closed, and its loop stops.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  read_fd = fds[0];
  write_fd = fds[1];
}

std::string Pipe::drain() {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(read_fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

void Pipe::close_read_end() {
  if (read_fd >= 0) close(read_fd);
  read_fd = -1;
}

void Pipe::close_write_end() {
  if (write_fd >= 0) close(write_fd);
  write_fd = -1;
}

}  // namespace test
