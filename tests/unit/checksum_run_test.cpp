/*
 * Tests two passes over one file. update_from_file feeds a digest and returns a PassRecord: the
 * file's facts when opened and after reading, the bytes read, and a fingerprint of the content.
 * check_same_file compares two records and raises ContentChangedError, naming the escaped path, on
 * any difference. Given a first record, update_from_file refuses another file at open and stops at
 * the first read that goes past the first pass's byte count, before feeding the digest. Records
 * are first built by hand, then taken from temporary files changed between passes.
 */
#include "sixsum/checksum_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "base/message_text.h"
#include "digest/zlib_digests.h"
#include "errors/os_errors.h"
#include "io/file.h"
#include "test_support.h"

namespace {

using Kind = platform::FileFacts::Kind;

// A fully read 9-byte disk file with a known identity; each case changes one copy of it, so that
// any field touched counts as a change.
PassRecord disk_record() {
  PassRecord record;
  record.opened.kind = Kind::disk;
  record.opened.identified = true;
  record.opened.device = 7;
  record.opened.index = 1234;
  record.opened.size = 9;
  record.read = record.opened;
  record.bytes_read = 9;
  record.content = {0x1111, 0x2222};
  return record;
}

// Returns the changed-content message, or a marker that cannot equal it when nothing is raised, so
// a missing raise fails the comparison instead of ending the test; other exceptions pass through.
std::string changed_message(const std::function<void()>& check) {
  try {
    check();
  } catch (const ContentChangedError& e) {
    return *e.message();
  }
  return "(nothing raised)";
}

// A fresh CRC-32 engine per pass; only the record is kept and the sum is dropped.
PassRecord pass_over(const String& path) {
  Crc32Digest engine;
  return update_from_file(engine, path);
}

}  // namespace

// The checker tells a changed file by its kind; reports and scripts know it as IO::Error.
TEST(ContentChangedError, AKindOfItsOwnReportedAsIOError) {
  bool caught = false;
  try {
    // throw_self is called through a base reference, so passing shows it throws the derived kind;
    // if it threw a plain IO::Error, the second handler takes it and caught stays false.
    const IO::Error& as_base = ContentChangedError("File changed between passes (f)");
    as_base.throw_self();
  } catch (const ContentChangedError& e) {
    caught = true;
    EXPECT_STREQ(e.kind_name(), "IO::Error");
    EXPECT_EQ(*e.message(), "File changed between passes (f)");
  } catch (const IO::Error&) {
  }
  EXPECT_TRUE(caught) << "not caught as a changed content";
  // The reverse: a plain IO::Error must not be taken for a changed content.
  try {
    raise(IO::Error("Error reading file (f)"));
  } catch (const ContentChangedError&) {
    ADD_FAILURE() << "a plain IO::Error taken for a changed content";
  } catch (const IO::Error&) {
  }
}

TEST(CheckSameFile, AnyDifferenceFromTheFirstPassIsAChange) {
  const String path = "dir/a\tb.bin";
  // The tab in the path appears as backslash and t in the message.
  const std::string message = "File changed between passes (dir/a\\tb.bin)";
  struct Case {
    const char* name;
    std::function<void(PassRecord& first, PassRecord& later)> change;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"nothing", [](PassRecord&, PassRecord&) {}, false},
      {"another device", [](PassRecord&, PassRecord& l) { l.opened.device++, l.read.device++; },
       true},
      {"another file", [](PassRecord&, PassRecord& l) { l.opened.index++, l.read.index++; }, true},
      {"grown", [](PassRecord&, PassRecord& l) { l.opened.size++, l.read.size++; }, true},
      {"fewer bytes read", [](PassRecord&, PassRecord& l) { l.bytes_read--; }, true},
      {"changed while the later pass read", [](PassRecord&, PassRecord& l) { l.read.size++; },
       true},
      {"changed while the first pass read", [](PassRecord& f, PassRecord&) { f.read.size--; },
       true},
      {"no longer a disk file",
       [](PassRecord&, PassRecord& l) { l.opened.kind = l.read.kind = Kind::device; }, true},
      {"identity lost",
       [](PassRecord&, PassRecord& l) { l.opened.identified = l.read.identified = false; }, true},
      {"other bytes, facts alike", [](PassRecord&, PassRecord& l) { l.content.high++; }, true},
      {"the same typing at the console",
       [](PassRecord& f, PassRecord& l) {
         // A console has no identity or size, so once the facts are reset to their defaults only
         // the content fingerprint can tell two passes apart.
         f.opened = f.read = platform::FileFacts{};
         f.opened.kind = f.read.kind = Kind::console;
         l = f;
       },
       false},
      {"another typing at the console",
       [](PassRecord& f, PassRecord& l) {
         f.opened = f.read = platform::FileFacts{};
         f.opened.kind = f.read.kind = Kind::console;
         l = f;
         // Only the fingerprint differs, and that alone must count as a change.
         l.content.low++;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassRecord first = disk_record();
    PassRecord later = disk_record();
    c.change(first, later);
    if (c.changed) {
      EXPECT_EQ(changed_message([&] { check_same_file(first, later, path); }), message);
    } else {
      EXPECT_NO_THROW(check_same_file(first, later, path));
    }
  }
}

TEST(FileFacts, APassSeesTheFileAsItIs) {
  test::TempDir dir;
  const String path = dir.write("f", "123456789");
  const PassRecord first = pass_over(path);
  EXPECT_EQ(first.opened.kind, Kind::disk);
  EXPECT_TRUE(first.opened.identified);
  EXPECT_EQ(first.opened.size, 9);
  EXPECT_EQ(first.bytes_read, 9);
  // A second pass over the unchanged file must compare equal to the first.
  EXPECT_NO_THROW(check_same_file(first, pass_over(path), path));

  // Each change a later pass must notice, made to a fresh copy of the file.
  struct Case {
    const char* name;
    std::function<void(const String& path)> change;
  };
  const std::vector<Case> cases = {
      {"appended", [](const String& p) { test::write_file(p, "0", true); }},
      {"truncated", [](const String& p) { test::write_file(p, "1234"); }},
      {"replaced",
       [&](const String& p) {
         // Another file of the same length takes the path, so only its identity and bytes differ.
         const String other = dir.write("other", "987654321");
         std::remove(p.c_str());
         ASSERT_EQ(std::rename(other.c_str(), p.c_str()), 0);
       }},
      {"rewritten in place, its last-write time put back",
       [](const String& p) { test::rewrite_keeping_time(p, "abcdefghi"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh copy, so one change never carries into the next.
    const String copy = dir.write(std::string("copy-") + c.name, "123456789");
    const PassRecord before = pass_over(copy);
    c.change(copy);
    EXPECT_EQ(changed_message([&] { check_same_file(before, pass_over(copy), copy); }),
              "File changed between passes (" + escape_for_message(copy) + ")");
  }
}

// A digest that only counts what it is fed.
class CountingDigest : public Digest {
 public:
  // Has no result; fed totals the bytes handed to update_hook, to show whether a refused pass
  // reached the digest.
  int32 result_size() override { return 0; }
  int64 fed = 0;

 protected:
  void update_hook(const uint8*, int32 size) override { fed += size; }
  void finish_hook(Slice) override {}
};

TEST(LaterPass, StopsAtOnceWhereTheFirstPassWouldNotHaveGone) {
  test::TempDir dir;
  const String path = dir.write("f", "123456789");
  const String other = dir.write("other", "123456789");
  const PassRecord first = pass_over(path);
  PassRecord shorter = first;
  // The first pass claims 4 bytes; the first read of the file's 9 bytes goes past them, so the
  // pass is refused before a byte is fed.
  shorter.bytes_read = 4;
  PassRecord empty = first;
  empty.bytes_read = 0;
  struct Case {
    const char* name;
    String path;
    const PassRecord& first;
  };
  // Another file: refused at its open, before a byte is read. More bytes than the first pass
  // gave: refused at the read that goes past them, so that an endless source cannot hold a
  // pass for ever.
  const std::vector<Case> cases = {{"another file", other, first},
                                   {"more bytes than the first pass", path, shorter},
                                   {"bytes where the first pass found none", path, empty}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingDigest engine;
    EXPECT_EQ(changed_message([&] { update_from_file(engine, c.path, nullptr, &c.first); }),
              "File changed between passes (" + escape_for_message(c.path) + ")");
    // Every refusal comes before the digest sees any byte, even for the file whose first 4 bytes
    // match.
    EXPECT_EQ(engine.fed, 0);
  }
  CountingDigest engine;
  // With the same file and a matching first record, all 9 bytes are fed and the two records agree.
  const PassRecord again = update_from_file(engine, path, nullptr, &first);
  EXPECT_EQ(engine.fed, 9);
  EXPECT_NO_THROW(check_same_file(first, again, path));
}

TEST(LaterPass, TheFingerprintIsOfTheBytesRead) {
  test::TempDir dir;
  const PassRecord a = pass_over(dir.write("a", "same bytes"));
  const PassRecord b = pass_over(dir.write("b", "same bytes"));
  const PassRecord c = pass_over(dir.write("c", "same byteS"));
  // The fingerprint follows the content alone: two files with the same bytes match, and one
  // changed letter tells them apart.
  EXPECT_EQ(a.content, b.content);
  EXPECT_NE(a.content, c.content);
}
