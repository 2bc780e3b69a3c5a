#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "debug/direct_report.h"
#include "platform/files.h"

namespace {

// Standard error as a non-blocking pipe for the life of the object, as a parent may leave
// it: a write finds it full (EAGAIN) or takes only part of what is offered.
class NonBlockingStderr {
 public:
  NonBlockingStderr() {
    EXPECT_EQ(pipe(fds_), 0);
    fcntl(fds_[1], F_SETFL, fcntl(fds_[1], F_GETFL) | O_NONBLOCK);
    saved_ = dup(2);
    dup2(fds_[1], 2);
    close(fds_[1]);
  }
  ~NonBlockingStderr() {
    dup2(saved_, 2);
    close(saved_);
    close(fds_[0]);
  }
  int read_end() const { return fds_[0]; }
  // Puts standard error back, so that the reader meets the pipe's end.
  void restore() { dup2(saved_, 2); }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

}  // namespace

// The direct path writes everything it is given: a short write is followed by the rest, and
// a full pipe is waited for, not given up.
TEST(DirectReport, WritesEverythingToAFullNonBlockingPipe) {
  struct Case {
    const char* name;
    size_t text_size;
    size_t filled_first;  // bytes already in the pipe
  };
  const Case cases[] = {
      {"longer than the pipe holds", 300 * 1024, 0},
      {"into a full pipe", 100, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string received;
    const std::string text(c.text_size, 'r');
    {
      NonBlockingStderr stderr_pipe;
      size_t filled = 0;
      const std::string block(4096, 'f');
      while (filled < c.filled_first) {
        const ssize_t n = write(2, block.data(), block.size());
        if (n <= 0) break;
        filled += static_cast<size_t>(n);
      }
      std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        char buffer[65536];
        for (;;) {
          const ssize_t n = read(stderr_pipe.read_end(), buffer, sizeof buffer);
          if (n <= 0) return;
          received.append(buffer, static_cast<size_t>(n));
        }
      });
      write_direct("[%s]\n", {DirectArg(text.data(), text.size())});
      stderr_pipe.restore();
      reader.join();
      received.erase(0, filled);
    }
    EXPECT_EQ(received.size(), text.size() + 3);
    EXPECT_EQ(received, "[" + text + "]\n");
  }
}
