#include "jobs/one_read.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <ostream>
#include <string>

#include "test_support.h"

namespace {

// A job that has ended stops its reads: a file not yet opened is not, and one under way
// ends before its next chunk, its engines on the reading thread or on threads of their own.
struct StopCase {
  const char* name;
  int32 engine_threads;
  int32 stop_after_chunks;  // 0: set before the read starts
};

const StopCase kStops[] = {
    {"before the open", 1, 0},
    {"inline, after a chunk", 1, 1},
    {"split, after a chunk", 4, 1},
    {"split, after two chunks", 4, 2},
};

void PrintTo(const StopCase& c, std::ostream* out) {
  *out << c.name;
}

class OneReadStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(OneReadStopTest, StopsTheRead) {
  const StopCase& c = GetParam();
  test::TempDir dir;
  // Several chunks, so that a read stopped after one or two has more to go.
  const String path = dir.write("big", std::string(5 * kOneReadChunk, 'x'));
  std::atomic<bool> stop{c.stop_after_chunks == 0};
  int32 chunks = 0;
  OneReadOptions options;
  options.engine_threads = c.engine_threads;
  options.split_from = 1;
  options.stop = &stop;
  options.on_read = [&](int64) {
    if (++chunks == c.stop_after_chunks) stop = true;
  };
  const OneReadOutcome outcome = read_once(path, kAllFields, options);
  EXPECT_EQ(outcome.status, OneReadOutcome::Status::stopped);
  EXPECT_EQ(chunks, c.stop_after_chunks) << "chunks read after the stop";
  // The same read, not stopped, reads the file to its end.
  stop = false;
  chunks = 0;
  options.on_read = [&](int64) { ++chunks; };
  EXPECT_EQ(read_once(path, kAllFields, options).status, OneReadOutcome::Status::read);
  EXPECT_EQ(chunks, 5);
}

INSTANTIATE_TEST_SUITE_P(Stops, OneReadStopTest, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
