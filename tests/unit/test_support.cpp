#include "test_support.h"

#include <cstdio>
#include <random>

#include "platform/process.h"

// The parts that differ by platform are in test_support_posix.cpp and test_support_win32.cpp.
namespace test {
namespace {
// The tests meet the OS as the tool does: gone readers as failed writes, not signals.
const bool process_prepared = (platform::prepare_process(), true);
}  // namespace

// std::filesystem is left out: the Windows build's C++ library does not link it against the
// C runtime used here.
TempDir::TempDir() {
  std::random_device random;
  path_ = os::temp_root() + "/sixsum-unit-" + std::to_string(random()) + std::to_string(random());
  os::make_dir(path_);
}

TempDir::~TempDir() {
  os::remove_tree(path_);
}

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

std::string CapturedStderr::text() const {
  return read_file(file_);
}

Pipe::~Pipe() {
  close_read_end();
  close_write_end();
}

}  // namespace test
