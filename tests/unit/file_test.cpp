#include "io/file.h"

#include <gtest/gtest.h>

#include "base/message_text.h"
#include "digest/zlib_digests.h"
#include "errors/os_errors.h"
#include "platform/console.h"
#include "platform/files.h"
#include "sixsum/checksum_run.h"
#include "test_support.h"

namespace {

std::unique_ptr<File> open_r(const String& path) {
  return File::open(path, "r", 0644);
}

int32 read_into(File& file, std::vector<uint8>& buffer) {
  return file.read(Slice(buffer.data(), static_cast<int32>(buffer.size())));
}

// A file whose name a message must not show as it stands (a line end and an escape sequence
// where the system allows them in a name, "#{" where it does not), and how a message shows
// its path.
struct OddFile {
  String path;
  String shown;
};

OddFile write_odd_file(const test::TempDir& dir) {
  const std::string name = test::kWindows ? "odd#{name}" : "odd\nname\x1b[31m";
  const std::string shown_name = test::kWindows ? "odd\\#{name}" : "odd\\nname\\e[31m";
  String shown_dir;
  for (const char c : dir.path()) shown_dir += c == '\\' ? String("\\\\") : String(1, c);
  return {dir.write(name, "data"), shown_dir + "/" + shown_name};
}

}  // namespace

namespace {

String windows_text(uint32 code) {
  return os_code_message(platform::windows_error(platform::WinError{code}));
}

}  // namespace

TEST(FileOpen, FailuresByKindAndMessage) {
  test::TempDir dir;
  dir.write("present", "x");
  const String base = dir.path();
  struct Case {
    String path;
    const char* kind;
    const char* text;
  };
  const std::vector<Case> cases = {
      {base + "/missing", "File::NotFoundError", "No such file or directory"},
      {base + "/no-dir/missing", "File::NotFoundError", "No such file or directory"},
      {base + "/present/below", "File::NotFoundError", "No such file or directory"},
      {base, "File::AccessDeniedError", "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      open_r(c.path);
      FAIL() << "opened";
    } catch (const File::Error& e) {
      EXPECT_STREQ(e.kind_name(), c.kind);
      EXPECT_EQ(*e.message(), "Error opening file with mode 'r': '" + escape_for_message(c.path) +
                                  "': " + c.text);
      EXPECT_EQ(e.path, c.path);
    }
  }
}

TEST(FileOpen, ZeroByteInPathIsRefusedBeforeAnyOsCall) {
  try {
    open_r(std::string("a\0b", 3));
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_EQ(*e.message(), "String contains null byte");
  }
}

TEST(FileRead, UnbufferedReadsGoStraightThroughUntilZero) {
  test::TempDir dir;
  const std::string content(32768 * 2, 'k');
  auto file = open_r(dir.write("f", content));
  file->set_read_buffering(false);
  std::vector<uint8> buffer(32768);
  EXPECT_EQ(read_into(*file, buffer), 32768);
  EXPECT_EQ(read_into(*file, buffer), 32768);
  EXPECT_EQ(read_into(*file, buffer), 0);
  EXPECT_EQ(read_into(*file, buffer), 0);  // end of input is asked again, not remembered
}

TEST(FileRead, EndOfInputIsNotRemembered) {
  test::TempDir dir;
  const String path = dir.write("grows", "ab");
  auto file = open_r(path);
  std::vector<uint8> buffer(100);
  EXPECT_EQ(read_into(*file, buffer), 2);
  EXPECT_EQ(read_into(*file, buffer), 0);
  test::write_file(path, "cd", /*append=*/true);
  EXPECT_EQ(read_into(*file, buffer), 2);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 2), "cd");
}

TEST(FileRead, BufferedSmallReadsHandOutBufferedBytesFirst) {
  test::TempDir dir;
  std::string content;
  for (int i = 0; i < 40000; ++i) content += static_cast<char>('a' + i % 26);
  auto file = open_r(dir.write("f", content));
  std::string got;
  std::vector<uint8> small(1000);
  // The first small read fills the 32768-byte buffer and hands out 1000 of it.
  EXPECT_EQ(read_into(*file, small), 1000);
  got.append(small.begin(), small.end());
  // A large read while buffered bytes remain gets only those.
  std::vector<uint8> large(20000);
  EXPECT_EQ(read_into(*file, large), 20000);
  got.append(large.begin(), large.end());
  EXPECT_EQ(read_into(*file, large), 32768 - 21000);
  got.append(large.begin(), large.begin() + (32768 - 21000));
  // With the buffer empty, a read of at least half the buffer size goes direct.
  EXPECT_EQ(read_into(*file, large), 40000 - 32768);
  got.append(large.begin(), large.begin() + (40000 - 32768));
  EXPECT_EQ(read_into(*file, small), 0);
  EXPECT_EQ(got, content);
}

TEST(FileRead, RefusalsClosedStreamZeroCountAndReadOnlyDestination) {
  test::TempDir dir;
  auto file = open_r(dir.write("f", "data"));
  EXPECT_EQ(file->read(Slice()), 0);
  const uint8 fixed[4] = {};
  try {
    file->read(Slice::read_only(fixed, 4));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.kind_name(), "Exception");
    EXPECT_EQ(*e.message(), "Can't write to read-only Slice");
  }
  file->close();
  EXPECT_TRUE(file->closed());
  file->close();  // a second close does nothing
  for (const int32 count : {0, 4}) {
    std::vector<uint8> buffer(static_cast<size_t>(count));
    try {
      read_into(*file, buffer);
      FAIL();
    } catch (const IO::Error& e) {
      EXPECT_EQ(*e.message(), "Closed stream");
    }
  }
}

TEST(FileRead, OsReadFailuresByCode) {
  struct Case {
    uint32 code;
    const char* kind;  // null: the read gives 0 (end of input)
    String message;
  };
  test::TempDir dir;
  const OddFile odd = write_odd_file(dir);
  const String path = odd.path;
  const std::vector<Case> cases = {
      {1117, "IO::Error", "Error reading file (" + odd.shown + "): " + windows_text(1117)},
      {6, "IO::Error", "Error reading file (" + odd.shown + "): " + windows_text(6)},
      {5, "IO::Error", "File not open for reading"},
      {109, nullptr, ""},
  };
  // Reads fail with the case's code until told otherwise, then go to the file.
  struct FailingReads : IO::StreamCalls {
    platform::Result<int32> read(platform::Handle handle, void* destination,
                                 int32 count) const override {
      if (failing_code == 0) return IO::StreamCalls::read(handle, destination, count);
      return platform::windows_error(platform::WinError{failing_code});
    }
    uint32 failing_code = 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    FailingReads calls;
    calls.failing_code = c.code;
    auto file = File::open(path, "r", 0644, calls);
    file->set_read_buffering(false);
    std::vector<uint8> buffer(16);
    if (c.kind == nullptr) {
      EXPECT_EQ(read_into(*file, buffer), 0);
    } else {
      try {
        read_into(*file, buffer);
        FAIL();
      } catch (const IO::Error& e) {
        EXPECT_STREQ(e.kind_name(), c.kind);
        EXPECT_EQ(*e.message(), c.message);
      }
    }
    // A failed read leaves the file open: the real read then goes on from the start.
    EXPECT_FALSE(file->closed());
    calls.failing_code = 0;
    EXPECT_EQ(read_into(*file, buffer), 4);
  }
}

TEST(FileRead, AsksWhetherTheHandleIsAConsoleOnlyOnce) {
  test::TempDir dir;
  struct CountedConsoleTests : IO::StreamCalls {
    platform::Result<uint32> console_mode(platform::Handle) const override {
      ++asked;
      return platform::windows_error(platform::WinError{6});
    }
    mutable int32 asked = 0;
  } calls;
  auto file = File::open(dir.write("f", std::string(3 * 32768 + 5, 'c')), "r", 0644, calls);
  file->set_read_buffering(false);
  std::vector<uint8> buffer(32768);
  int32 total = 0;
  for (int32 got = read_into(*file, buffer); got != 0; got = read_into(*file, buffer)) total += got;
  EXPECT_EQ(total, 3 * 32768 + 5);
  // Asked once where a console is read its own way; never where it is read like a file.
  EXPECT_EQ(calls.asked, platform::console_unit_reader() != nullptr ? 1 : 0);
}

TEST(FileRead, ADescriptorReleasedBehindTheStreamsBackFailsTheLookUp) {
  test::TempDir dir;
  auto file = open_r(dir.write("f", "data"));
  file->set_read_buffering(false);
  static_cast<void>(platform::close_descriptor(file->descriptor()));
  std::vector<uint8> buffer(16);
  try {
    read_into(*file, buffer);
    FAIL() << "read from a released descriptor";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(*e.message(), "_get_osfhandle: Bad file descriptor");
  }
  // Its own close fails too, and leaves nothing for the destructor to release.
  EXPECT_THROW(file->close(), IO::Error);
}

TEST(FileClose, FailureNamesThePathAndLeavesTheStreamClosed) {
  test::TempDir dir;
  const OddFile odd = write_odd_file(dir);
  auto file = open_r(odd.path);
  // Release the descriptor behind the stream's back, so its own close fails.
  static_cast<void>(platform::close_descriptor(file->descriptor()));
  try {
    file->close();
    FAIL();
  } catch (const IO::Error& e) {
    EXPECT_EQ(*e.message(), "Error closing file (" + odd.shown + "): Bad file descriptor");
  }
  EXPECT_TRUE(file->closed());
  file->close();
}

TEST(UpdateFromFile, FeedsTheWholeFileAndClosesIt) {
  test::TempDir dir;
  const String path = dir.write("f", "123456789");
  // Opening the same path again must get the same, freed descriptor number.
  const int32 before = open_r(path)->descriptor();
  Crc32Digest engine;
  update_from_file(engine, path);
  EXPECT_EQ(engine.finish_hex(), "cbf43926");
  EXPECT_EQ(open_r(path)->descriptor(), before);
}

TEST(UpdateFromFile, ClosesTheFileWhenTheEngineFails) {
  test::TempDir dir;
  const String path = dir.write("f", "abc");
  Crc32Digest engine;
  engine.finish_hex();
  // Opening the same path again must get the same, freed descriptor number.
  const int32 before = open_r(path)->descriptor();
  EXPECT_THROW(update_from_file(engine, path), Digest::FinalizedError);
  EXPECT_EQ(open_r(path)->descriptor(), before);
}

TEST(FileSize, AFileHasItsSizeAPipeHasNone) {
  test::TempDir dir;
  for (const size_t size : {size_t{0}, size_t{1}, size_t{32768 * 3 + 5}}) {
    SCOPED_TRACE(size);
    const auto file = open_r(dir.write("sized", std::string(size, 'x')));
    EXPECT_EQ(file->size(), static_cast<int64>(size));
  }
  test::Pipe pipe;
  IO::FileDescriptor pipe_stream(pipe.read_fd, {.owns_descriptor = false});
  EXPECT_EQ(pipe_stream.size(), -1);
}
