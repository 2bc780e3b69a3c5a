#include "jobs/one_read.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "digest/openssl_digest.h"
#include "jobs/worker_pool.h"
#include "platform/error_codes.h"
#include "test_support.h"

namespace {

using Status = OneReadOutcome::Status;
using Sums = std::array<String, sixsum_line::kFieldCount>;

const char* name_of(Status status) {
  switch (status) {
    case Status::read:
      return "read";
    case Status::excluded:
      return "excluded";
    case Status::not_regular:
      return "not_regular";
    case Status::failed:
      return "failed";
    case Status::changed:
      return "changed";
    case Status::stopped:
      return "stopped";
  }
  return "?";
}

// The expected sums, from Python's zlib and hashlib: adler32, crc32 (each "%08x"), md5, sha1,
// sha256, sha512; then sha384, the extra engine's.
struct Reference {
  int64 size;
  Sums sums;
  String sha384;
};

const Reference kAbc = {
    3,
    {"024d0127", "352441c2", "900150983cd24fb0d6963f7d28e17f72",
     "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3"
     "feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c8"
    "25a7"};

const Reference kEmpty = {
    0,
    {"00000001", "00000000", "d41d8cd98f00b204e9800998ecf8427e",
     "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d287"
     "7eec2f63b931bd47417a81a538327af927da3e"},
    "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f148"
    "98b95b"};

// Five chunks and a part of one, no two chunks alike, so that a chunk lost, repeated or
// taken out of turn changes every sum:
//   bytes((i * 131 + (i >> 9)) & 0xFF for i in range(5 * 262144 + 4321))
constexpr int64 kLargeSize = 5 * int64{kOneReadChunk} + 4321;
const Reference kLarge = {
    kLargeSize,
    {"186ffc3b", "0809a07c", "035ede984e02873b73d697a1bb591300",
     "78c284a12c258c9438287ca7abb7f02113c97269",
     "754d07eb2b879dd80e6bf69b771515f1434207224bebcd559c9ce1664447d04d",
     "7680579613e7b9922d1e9accf8198c0e382b8a747fd9c0856a0c842ce1ec3a43510448535445ae397c2d7ba5ec"
     "bf720791c248079ab1873576318514c2451242"},
    "e09d7635c89c25c27b7c54ffabb4c32a5ac9243cd0ad87313b212daf1b08e7aef9760a4369369e1e822a3e5f3e"
    "f57d18"};

std::string large_content() {
  static_assert(kOneReadChunk == 262144, "the reference sums above are of 5 * 262144 + 4321");
  std::string content(static_cast<size_t>(kLargeSize), '\0');
  for (size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>((i * 131 + (i >> 9)) & 0xFF);
  }
  return content;
}

// SHA-384 that notes whether it was fed on a thread other than the one that made it: the
// split path feeds the engines on threads of their own, the inline path on the caller's.
class NotingSha384 : public Digest {
 public:
  explicit NotingSha384(std::atomic<bool>& fed_elsewhere)
      : made_on_(std::this_thread::get_id()), fed_elsewhere_(fed_elsewhere) {}
  int32 result_size() override { return engine_.result_size(); }

 protected:
  void update_hook(const uint8* data, int32 size) override {
    if (std::this_thread::get_id() != made_on_) fed_elsewhere_ = true;
    engine_.update(Slice::read_only(data, size));
  }
  void finish_hook(Slice buffer) override { engine_.finish(buffer); }

 private:
  OpenSSL::Digest engine_{"SHA384"};
  std::thread::id made_on_;
  std::atomic<bool>& fed_elsewhere_;
};

constexpr FieldSet field(size_t index) {
  return static_cast<FieldSet>(1u << index);
}

TEST(ReadOnce, GivesTheSumsOfTheFieldsAskedForInlineOrSplit) {
  const test::TempDir dir;
  const String abc = dir.write("abc", "abc");
  const String empty = dir.write("empty", "");
  const String large = dir.write("large", large_content());
  struct Case {
    const char* what;
    const String& path;
    const Reference& expected;
    FieldSet fields;
    int32 engine_threads;
    int64 split_from;
    bool split;  // whether the engines are to be fed off the calling thread
  };
  const Case cases[] = {
      {"a small file inline", abc, kAbc, kAllFields, 1, 1024 * 1024, false},
      {"a small file below the split size", abc, kAbc, kAllFields, 4, 1024 * 1024, false},
      {"a small file split", abc, kAbc, kAllFields, 4, 1, true},
      {"some fields", abc, kAbc, field(2) | field(5), 1, 1024 * 1024, false},
      {"no field, the extra engine alone, never split", abc, kAbc, 0, 4, 0, false},
      {"an empty file inline", empty, kEmpty, kAllFields, 1, 1024 * 1024, false},
      // Nothing to feed: the engines' threads start and end without a chunk.
      {"an empty file split", empty, kEmpty, kAllFields, 4, 0, false},
      {"a large file inline", large, kLarge, kAllFields, 1, 1024 * 1024, false},
      {"a large file split on two threads", large, kLarge, kAllFields, 2, 1024 * 1024, true},
      {"a large file split, a thread an engine", large, kLarge, kAllFields, 7, 1024 * 1024, true},
      {"a large file split, more threads than engines", large, kLarge, field(2) | field(4), 16,
       1024 * 1024, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> fed_elsewhere{false};
    const std::vector<ExtraEngine> extras = {
        // The costliest by far: a split read gives it to a thread of the pool, whose group
        // starts empty, never to the reading thread, whose group starts with the read.
        {[&] { return std::make_unique<NotingSha384>(fed_elsewhere); }, 1 << 20}};
    // The engines' threads come from a pool of the job's, the reading thread besides.
    WorkerPool pool(c.engine_threads - 1);
    OneReadOptions options;
    options.engine_threads = c.engine_threads;
    options.pool = &pool;
    options.split_from = c.split_from;
    int64 told = 0;
    options.on_read = [&](int64 count) { told += count; };
    const OneReadOutcome outcome = read_once(c.path, c.fields, extras, options);
    ASSERT_EQ(name_of(outcome.status), name_of(Status::read));
    Sums expected;
    for (size_t i = 0; i < sixsum_line::kFieldCount; ++i) {
      if ((c.fields >> i) & 1u) expected[i] = c.expected.sums[i];
    }
    EXPECT_EQ(outcome.sums, expected);
    EXPECT_EQ(outcome.extra_sums, std::vector<String>{c.expected.sha384});
    EXPECT_EQ(outcome.bytes, c.expected.size);
    EXPECT_EQ(told, c.expected.size);
    EXPECT_EQ(fed_elsewhere.load(), c.split);
  }
}

// The pool's one thread is busy when the read begins, so the reading thread starts alone;
// once the thread is given back, the rest of the file is split with it.
TEST(ReadOnce, ALargeFileBegunAloneTakesAThreadGivenBack) {
  const test::TempDir dir;
  const String large = dir.write("large", large_content());
  WorkerPool pool(1);
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  ASSERT_TRUE(pool.offer([&] {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return release; });
  }));
  std::atomic<bool> fed_elsewhere{false};
  const std::vector<ExtraEngine> extras = {
      {[&] { return std::make_unique<NotingSha384>(fed_elsewhere); }, 1 << 20}};
  OneReadOptions options;
  options.engine_threads = 2;
  options.pool = &pool;
  int32 chunks = 0;
  options.on_read = [&](int64) {
    if (++chunks != 1) return;
    EXPECT_FALSE(fed_elsewhere.load());
    {
      std::lock_guard<std::mutex> lock(mutex);
      release = true;
    }
    changed.notify_all();
    pool.wait_idle();
  };
  const OneReadOutcome outcome = read_once(large, kAllFields, extras, options);
  ASSERT_EQ(name_of(outcome.status), name_of(Status::read));
  EXPECT_EQ(outcome.sums, kLarge.sums);
  EXPECT_EQ(outcome.extra_sums, std::vector<String>{kLarge.sha384});
  EXPECT_EQ(outcome.bytes, kLarge.size);
  EXPECT_TRUE(fed_elsewhere.load());
}

// A case of a file that is not read to its sums.
struct StatusCase {
  const char* name;
  // Makes the file in dir and gives its path, setting what the case needs in options;
  // sets skip to why when this system cannot make it.
  String (*make)(const test::TempDir& dir, OneReadOptions& options, String& skip);
  Status expected;
  uint32 code = 0;  // failed only: the Windows code
};

// GoogleTest names a failing case by this, rather than by its bytes.
void PrintTo(const StatusCase& c, std::ostream* out) {
  *out << c.name;
}

String excluded_file(const test::TempDir& dir, OneReadOptions& options, String&) {
  const String other = dir.write("other", "other");
  const String path = dir.write("list", "abc");
  options.excluded = {*identity_of(other), *identity_of(path)};
  return path;
}

String another_excluded(const test::TempDir& dir, OneReadOptions& options, String&) {
  options.excluded = {*identity_of(dir.write("other", "other"))};
  return dir.write("a", "abc");
}

String fifo(const test::TempDir& dir, OneReadOptions&, String& skip) {
  const String path = dir.path() + "/fifo";
  if (!test::make_fifo(path)) skip = "this system has no FIFO";
  return path;
}

String null_device(const test::TempDir&, OneReadOptions&, String&) {
  return test::kWindows ? "NUL" : "/dev/null";
}

String missing_file(const test::TempDir& dir, OneReadOptions&, String&) {
  return dir.path() + "/gone";
}

String missing_folder_on_the_way(const test::TempDir& dir, OneReadOptions&, String&) {
  return dir.path() + "/nowhere/gone";
}

String folder(const test::TempDir& dir, OneReadOptions&, String&) {
  test::os::make_dir(dir.path() + "/folder");
  return dir.path() + "/folder";
}

// Writes to the file between two of its reads, from the reader's own hook: the write lands
// at an exact point of the read, whatever the timing.
String grown_while_read(const test::TempDir& dir, OneReadOptions& options, String&) {
  const String path = dir.write("grows", large_content());
  options.on_read = [path, done = false](int64) mutable {
    if (!std::exchange(done, true)) test::write_file(path, "more", true);
  };
  return path;
}

String cut_short_while_read(const test::TempDir& dir, OneReadOptions& options, String&) {
  const String path = dir.write("shrinks", large_content());
  options.on_read = [path, done = false](int64) mutable {
    if (!std::exchange(done, true)) test::write_file(path, "short");
  };
  return path;
}

String grown_while_read_split(const test::TempDir& dir, OneReadOptions& options, String& skip) {
  options.engine_threads = 4;
  options.split_from = 1;
  return grown_while_read(dir, options, skip);
}

const StatusCase kStatusCases[] = {
    {"ExcludedByItsIdentity", excluded_file, Status::excluded},
    {"AnotherFileExcluded", another_excluded, Status::read},
    {"AFifoIsNotRegular", fifo, Status::not_regular},
    {"TheNullDeviceIsNotRegular", null_device, Status::not_regular},
    {"AMissingFileFails", missing_file, Status::failed, 2},
    {"AMissingFolderOnTheWayFails", missing_folder_on_the_way, Status::failed, 3},
    // As CreateFileW refuses a folder.
    {"AFolderFails", folder, Status::failed, 5},
    {"GrownWhileRead", grown_while_read, Status::changed},
    {"CutShortWhileRead", cut_short_while_read, Status::changed},
    {"GrownWhileReadSplit", grown_while_read_split, Status::changed},
};

class ReadOnceStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(ReadOnceStatus, TellsWhatBecameOfTheFile) {
  const StatusCase& c = GetParam();
  const test::TempDir dir;
  OneReadOptions options;
  String skip;
  const String path = c.make(dir, options, skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  const OneReadOutcome outcome = read_once(path, kAllFields, options);
  EXPECT_EQ(name_of(outcome.status), name_of(c.expected));
  if (c.expected == Status::failed) {
    ASSERT_TRUE(outcome.code.is_windows());
    EXPECT_EQ(platform::number_of(outcome.code.windows_code()), c.code);
  }
  if (c.expected == Status::read) {
    EXPECT_EQ(outcome.sums, kAbc.sums);
  } else {
    // Whatever was read of it, no sum stands for it.
    EXPECT_EQ(outcome.sums, Sums{});
    EXPECT_EQ(outcome.bytes, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ReadOnceStatus, testing::ValuesIn(kStatusCases),
                         [](const testing::TestParamInfo<StatusCase>& info) {
                           return info.param.name;
                         });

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
  WorkerPool pool(c.engine_threads - 1);
  OneReadOptions options;
  options.engine_threads = c.engine_threads;
  options.pool = &pool;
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
