#include "platform/files.h"

#include <gtest/gtest.h>

#include <ostream>

#include "test_support.h"

namespace {

// The looks a reader of many files takes at a file it holds open: without the identity at
// the open, again after its last read. What a writer did in between shows in the second.
struct AgainCase {
  const char* name;
  void (*between)(const String& path);
  int64 size_after;
};

void PrintTo(const AgainCase& c, std::ostream* out) {
  *out << c.name;
}

const AgainCase kAgainCases[] = {
    {"NothingBetween", [](const String&) {}, 3},
    {"AppendedBetween", [](const String& path) { test::write_file(path, "more", true); }, 7},
    {"CutBetween", [](const String& path) { test::write_file(path, "a"); }, 1},
};

class FileFactsAgain : public testing::TestWithParam<AgainCase> {};

TEST_P(FileFactsAgain, SeesTheSizeAsItIsAndKeepsTheIdentity) {
  const AgainCase& c = GetParam();
  const test::TempDir dir;
  const String path = dir.write("file", "abc");
  const platform::Result<platform::Handle> handle = platform::open_handle_for_reading(path);
  ASSERT_TRUE(handle.ok());
  const platform::Result<platform::FileFacts> first =
      platform::file_facts_without_device(handle.value());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value().kind, platform::FileFacts::Kind::disk);
  EXPECT_EQ(first.value().size, 3);
  c.between(path);
  const platform::Result<platform::FileFacts> again =
      platform::file_facts_again(handle.value(), first.value());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().size, c.size_after);
  EXPECT_EQ(again.value().kind, first.value().kind);
  EXPECT_EQ(again.value().identified, first.value().identified);
  EXPECT_EQ(again.value().device, first.value().device);
  EXPECT_EQ(again.value().index, first.value().index);
  EXPECT_TRUE(platform::close_handle(handle.value()).ok());
}

INSTANTIATE_TEST_SUITE_P(Writes, FileFactsAgain, testing::ValuesIn(kAgainCases),
                         [](const testing::TestParamInfo<AgainCase>& info) {
                           return info.param.name;
                         });

// The facts without the device are file_facts' own, less the identity where it takes
// questions of its own (Windows); file_index gives its index.
TEST(FileFactsWithoutDevice, AgreeWithTheFullFactsAndTheIndex) {
  const test::TempDir dir;
  const String path = dir.write("file", "abcdef");
  const platform::Result<platform::Handle> handle = platform::open_handle_for_reading(path);
  ASSERT_TRUE(handle.ok());
  const platform::Result<platform::FileFacts> full = platform::file_facts(handle.value());
  const platform::Result<platform::FileFacts> part =
      platform::file_facts_without_device(handle.value());
  const platform::Result<uint64> index = platform::file_index(handle.value());
  ASSERT_TRUE(full.ok() && part.ok() && index.ok());
  EXPECT_TRUE(full.value().identified);
  EXPECT_EQ(part.value().identified, !test::kWindows);
  EXPECT_EQ(part.value().kind, full.value().kind);
  EXPECT_EQ(part.value().size, 6);
  EXPECT_EQ(part.value().size, full.value().size);
  EXPECT_EQ(part.value().change_time, full.value().change_time);
  EXPECT_EQ(index.value(), full.value().index);
  EXPECT_TRUE(platform::close_handle(handle.value()).ok());
}

// A handle open on something that is no file keeps its kind, and a second look asks nothing.
TEST(FileFactsWithoutDevice, TheNullDeviceIsNoDiskFile) {
  const platform::Result<platform::Handle> handle =
      platform::open_handle_for_reading(test::kWindows ? "NUL" : "/dev/null");
  ASSERT_TRUE(handle.ok());
  const platform::Result<platform::FileFacts> first =
      platform::file_facts_without_device(handle.value());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value().kind, platform::FileFacts::Kind::device);
  const platform::Result<platform::FileFacts> again =
      platform::file_facts_again(handle.value(), first.value());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().kind, platform::FileFacts::Kind::device);
  EXPECT_TRUE(platform::close_handle(handle.value()).ok());
}

}  // namespace
