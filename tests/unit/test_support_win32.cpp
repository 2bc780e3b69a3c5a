// The Windows half of test_support.h: the Win32 API and the C runtime's POSIX-style calls.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>

#include "base/utf.h"
#include "test_support.h"

namespace test {
namespace {
// Some tests look up or close descriptors that are already closed. The C runtime reports
// those through its invalid-parameter handler, whose default ends the process; here the call
// is let through so that it fails with EBADF as the tests expect.
void let_invalid_parameters_through(const wchar_t*, const wchar_t*, const wchar_t*, unsigned,
                                    uintptr_t) {}
const bool handler_set = (_set_invalid_parameter_handler(let_invalid_parameters_through), true);
}  // namespace

const bool kWindows = true;

void set_environment(const char* name, const char* value) {
  SetEnvironmentVariableA(name, value);
}

namespace os {

String temp_root() {
  char buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof buffer, buffer);
  String root(buffer, length);
  while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  return root;
}

void make_dir(const String& path) {
  _mkdir(path.c_str());
}

namespace {
const wchar_t* wide_name(const std::u16string& units) {
  return reinterpret_cast<const wchar_t*>(units.c_str());
}
}  // namespace

void remove_tree(const String& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(wide_name(utf8_to_utf16(path + "\\*")), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
      if (name == u"." || name == u"..") continue;
      const String child = path + "\\" + utf16_to_utf8(name);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
          (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        // A link to a folder goes, never what it leads to.
        RemoveDirectoryW(wide_name(utf8_to_utf16(child)));
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        remove_tree(child);
      } else {
        // A test may leave a file read-only; DeleteFileW refuses those.
        const std::u16string wide = utf8_to_utf16(child);
        SetFileAttributesW(wide_name(wide), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(wide_name(wide));
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(wide_name(utf8_to_utf16(path)));
}

}  // namespace os

// Windows has named pipes, but none in a folder.
bool make_fifo(const String&) {
  return false;
}

bool make_folder_link(const String& target, const String& path) {
  String windows_target = target;
  for (char& c : windows_target) {
    if (c == '/') c = '\\';
  }
  const std::u16string wide_target = utf8_to_utf16(windows_target);
  const std::u16string wide_path = utf8_to_utf16(path);
  // Without the unprivileged flag only an administrator, or a machine in developer mode, may
  // make one.
  const DWORD flags = SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (!CreateSymbolicLinkW(os::wide_name(wide_path), os::wide_name(wide_target), flags))
    return false;
  const DWORD attributes = GetFileAttributesW(os::wide_name(wide_path));
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return true;
  RemoveDirectoryW(os::wide_name(wide_path));
  return false;
}

void rewrite_keeping_time(const String& path, const std::string& content) {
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
}

// Descriptor 2 and the process's standard-error handle move together: the program writes
// through either.
CapturedStderr::CapturedStderr() : file_(dir_.path() + "/stderr.txt") {
  std::fflush(stderr);
  saved_ = dup(2);
  const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0644);
  dup2(fd, 2);
  close(fd);
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
}

CapturedStderr::~CapturedStderr() {
  dup2(saved_, 2);
  close(saved_);
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
}

Pipe::Pipe() {
  int fds[2];
  _pipe(fds, 1 << 20, _O_BINARY);
  read_fd = fds[0];
  write_fd = fds[1];
}

// An anonymous pipe has no non-blocking mode here: only what the pipe holds is read.
std::string Pipe::drain() {
  std::string out;
  DWORD available = 0;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(read_fd));
  while (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    std::string chunk(available, '\0');
    const int n = _read(read_fd, chunk.data(), available);
    if (n <= 0) break;
    out.append(chunk.data(), static_cast<size_t>(n));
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
