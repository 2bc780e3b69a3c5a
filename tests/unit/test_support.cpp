#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdio>
#include <random>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#define O_BINARY_IF_ANY O_BINARY
#else
#define O_BINARY_IF_ANY 0
#endif

#include "base/utf.h"
#include "platform/process.h"

namespace test {
namespace {
#ifdef _WIN32
// Some tests look up or close descriptors that are already closed. The C runtime reports
// those through its invalid-parameter handler, whose default ends the process; here the call
// is let through so that it fails with EBADF as the tests expect.
void let_invalid_parameters_through(const wchar_t*, const wchar_t*, const wchar_t*, unsigned,
                                    uintptr_t) {}
const bool handler_set = (_set_invalid_parameter_handler(let_invalid_parameters_through), true);
#endif

// The tests meet the OS as the tool does: gone readers as failed writes, not signals.
const bool process_prepared = (platform::prepare_process(), true);
}  // namespace

void set_environment(const char* name, const char* value) {
#ifdef _WIN32
  SetEnvironmentVariableA(name, value);
#else
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

// std::filesystem is left out: the Windows build's C++ library does not link it against the
// C runtime used here.
namespace {

String temp_root() {
#ifdef _WIN32
  char buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof buffer, buffer);
  String root(buffer, length);
  while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  return root;
#else
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
#endif
}

void make_dir(const String& path) {
#ifdef _WIN32
  _mkdir(path.c_str());
#else
  mkdir(path.c_str(), 0700);
#endif
}

void remove_tree(const String& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const String name = entry->d_name;
      if (name == "." || name == "..") continue;
      const String child = path + "/" + name;
      struct stat st;
      if (stat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        remove_tree(child);
      } else {
        std::remove(child.c_str());
      }
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

}  // namespace

TempDir::TempDir() {
  std::random_device random;
  path_ = temp_root() + "/sixsum-unit-" + std::to_string(random()) + std::to_string(random());
  make_dir(path_);
}

TempDir::~TempDir() { remove_tree(path_); }

String TempDir::write(const std::string& name, const std::string& content) const {
  const String file = path_ + "/" + name;
  write_file(file, content);
  return file;
}

std::string read_file(const String& path) {
  std::string content;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
    std::fclose(f);
  }
  return content;
}

void write_file(const String& path, const std::string& content, bool append) {
  if (FILE* f = std::fopen(path.c_str(), append ? "ab" : "wb")) {
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
}

void rewrite_keeping_time(const String& path, const std::string& content) {
#ifdef _WIN32
  const std::u16string wide = utf8_to_utf16(path);
  const auto name = reinterpret_cast<const wchar_t*>(wide.c_str());
  FILETIME written;
  HANDLE file = CreateFileW(name, GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr);
  GetFileTime(file, nullptr, nullptr, &written);
  CloseHandle(file);
  write_file(path, content);
  file = CreateFileW(name, FILE_WRITE_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr);
  SetFileTime(file, nullptr, nullptr, &written);
  CloseHandle(file);
#else
  struct stat before;
  stat(path.c_str(), &before);
  write_file(path, content);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
#endif
}

CapturedStderr::CapturedStderr() : file_(dir_.path() + "/stderr.txt") {
  std::fflush(stderr);
  saved_ = dup(2);
  const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY_IF_ANY, 0644);
  dup2(fd, 2);
  close(fd);
#ifdef _WIN32
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
#endif
}

CapturedStderr::~CapturedStderr() {
  dup2(saved_, 2);
  close(saved_);
#ifdef _WIN32
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
#endif
}

std::string CapturedStderr::text() const { return read_file(file_); }

Pipe::Pipe() {
  int fds[2];
#ifdef _WIN32
  _pipe(fds, 1 << 20, _O_BINARY);
#else
  if (pipe(fds) != 0) return;
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
#endif
  read_fd = fds[0];
  write_fd = fds[1];
}

Pipe::~Pipe() {
  close_read_end();
  close_write_end();
}

std::string Pipe::drain() {
  std::string out;
#ifdef _WIN32
  DWORD available = 0;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(read_fd));
  while (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    std::string chunk(available, '\0');
    const int n = _read(read_fd, chunk.data(), available);
    if (n <= 0) break;
    out.append(chunk.data(), static_cast<size_t>(n));
  }
#else
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(read_fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
#endif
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
