#include "test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include "platform/process.h"

namespace test {
namespace {
// The tests meet the OS as the tool does: gone readers as failed writes, not signals.
const bool process_prepared = (platform::prepare_process(), true);
}  // namespace

TempDir::TempDir() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("sixsum-unit-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

String TempDir::write(const std::string& name, const std::string& content) const {
  const auto file = path_ / name;
  std::ofstream(file, std::ios::binary) << content;
  return file.string();
}

CapturedStderr::CapturedStderr() : file_(dir_.path() / "stderr.txt") {
  std::fflush(stderr);
  saved_ = dup(2);
  const int fd = open(file_.string().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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

std::string CapturedStderr::text() const {
  std::ifstream in(file_, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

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
