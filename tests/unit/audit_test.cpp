#include "sixsum-check/audit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <set>
#include <vector>

#include "platform/directory.h"
#include "test_support.h"

namespace {

using Rules = platform::PathRules;

// The sums of "abc" and of nothing, from Python's zlib and hashlib.
const char* const kAbc[] = {
    "024d0127",
    "352441c2",
    "900150983cd24fb0d6963f7d28e17f72",
    "a9993e364706816aba3e25717850c26c9cd0d89d",
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fe"
    "ebbd454d4423643ce80e2a9ac94fa54ca49f",
};
const char* const kAbcSha384 =
    "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c8"
    "25a7";
const char* const kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// What an entry's line gives.
enum class Sums : uint8 {
  abc_sixsum,          // the six sums of "abc"
  abc_sixsum_bad_md5,  // the same, its MD5 that of nothing
  abc_sha256,
  abc_sha384,
  empty_sha256,
};

ListEntry entry_of(Sums sums, const String& name) {
  ListEntry entry;
  entry.name = name;
  entry.format = ListEntry::Format::gnu;
  switch (sums) {
    case Sums::abc_sixsum:
    case Sums::abc_sixsum_bad_md5:
      entry.format = ListEntry::Format::sixsum;
      for (size_t field = 0; field < 6; ++field) entry.sums[field] = kAbc[field];
      if (sums == Sums::abc_sixsum_bad_md5) entry.sums[2] = "d41d8cd98f00b204e9800998ecf8427e";
      break;
    case Sums::abc_sha256:
      entry.algorithm = Algorithm::sha256;
      entry.sums[0] = kAbc[4];
      break;
    case Sums::abc_sha384:
      entry.algorithm = Algorithm::sha384;
      entry.sums[0] = kAbcSha384;
      break;
    case Sums::empty_sha256:
      entry.algorithm = Algorithm::sha256;
      entry.sums[0] = kEmptySha256;
      break;
  }
  return entry;
}

struct Noted {
  bool missing;  // the check did not find its file
  Sums sums;
  const char* name;  // below the scratch folder
};

// Names and folders are below the scratch folder; the lines told are shown without it:
//   "new PATH", "moved PATH from NAME", "not audited PATH (WHY)", "missing NAME: MESSAGE"
// (a missing entry's message as noted: "NAME: gone").
struct Case {
  const char* name;
  Rules rules;
  std::vector<std::pair<const char*, const char*>> files;  // path and content
  std::vector<Noted> noted;
  std::vector<const char*> folders;
  std::vector<String> told;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

const Case kCases[] = {
    {"ARenamedFileIsMovedFromItsEntry",
     Rules::Posix,
     {{"tree/new", "abc"}},
     {{true, Sums::abc_sha256, "tree/old"}},
     {"tree"},
     {"moved tree/new from tree/old"}},
    {"ASixsumLineMatchesWhenEverySumDoes",
     Rules::Posix,
     {{"tree/a", "abc"}, {"tree/b", "abc"}},
     {{true, Sums::abc_sixsum_bad_md5, "old/y"}, {true, Sums::abc_sixsum, "old/x"}},
     {"tree"},
     {"moved tree/a from old/x", "new tree/b", "missing old/y: old/y: gone"}},
    {"TheFirstMissingEntryInListOrderWhateverItsForm",
     Rules::Posix,
     {{"tree/n1", "abc"}, {"tree/n2", "abc"}, {"tree/n3", "abc"}},
     {{true, Sums::abc_sixsum, "old/q"}, {true, Sums::abc_sha256, "old/p"}},
     {"tree"},
     {"moved tree/n1 from old/q", "moved tree/n2 from old/p", "new tree/n3"}},
    {"AnotherDigestIsNeverMatched",
     Rules::Posix,
     {{"tree/n", "abc"}},
     {{true, Sums::abc_sha384, "old/x"}},
     {"tree"},
     {"new tree/n", "missing old/x: old/x: gone"}},
    {"NamesListedAreNeverNewHoweverSpelled",
     Rules::Posix,
     {{"tree/a", "abc"}, {"tree/b", ""}},
     {{false, Sums::abc_sha256, "./tree//a"}, {true, Sums::empty_sha256, "tree/b"}},
     {"tree"},
     {"missing tree/b: tree/b: gone"}},
    {"AFileMetTwiceIsToldOnce",
     Rules::Posix,
     {{"tree/sub/n", "abc"}},
     {},
     {"tree", "tree/sub"},
     {"new tree/sub/n"}},
    {"LetterCaseTellsNamesApartOnPosix",
     Rules::Posix,
     {{"tree/a.jpg", "abc"}},
     {{false, Sums::abc_sha256, "tree/A.jpg"}},
     {"tree"},
     {"new tree/a.jpg"}},
    {"WindowsPairsANameInOtherLetters",
     Rules::Windows,
     {{"tree/a.jpg", "abc"}},
     {{false, Sums::abc_sha256, "TREE/A.JPG"}},
     {"tree"},
     {}},
    {"WindowsSeparators",
     Rules::Windows,
     {{"tree/sub/a", "abc"}},
     {{false, Sums::abc_sha256, "tree\\sub\\.\\a"}},
     {"tree"},
     {}},
    {"WindowsNeverPairsAMissingEntryItsFileIsMoved",
     Rules::Windows,
     {{"tree/a.jpg", "abc"}},
     {{true, Sums::abc_sha256, "tree/A.jpg"}},
     {"tree"},
     {"moved tree/a.jpg from tree/A.jpg"}},
    // On a folder that tells letter case.
    {"WindowsExactNameFirst",
     Rules::Windows,
     {{"tree/A.jpg", "abc"}, {"tree/a.jpg", ""}},
     {{false, Sums::abc_sha256, "tree/A.jpg"}},
     {"tree"},
     {"new tree/a.jpg"}},
    {"WindowsExactNameFirstEvenWhenMetLater",
     // A.jpg is met first and settled after the walk: its line comes last.
     Rules::Windows,
     {{"tree/A.jpg", ""}, {"tree/a.jpg", "abc"}, {"tree/b", ""}},
     {{false, Sums::abc_sha256, "tree/a.jpg"}},
     {"tree"},
     {"new tree/b", "new tree/A.jpg"}},
    {"WindowsPairsOneNameWithOneEntry",
     Rules::Windows,
     {{"tree/AB", ""}, {"tree/ab", ""}},
     {{false, Sums::empty_sha256, "tree/Ab"}},
     {"tree"},
     {"new tree/ab"}},
};

String shown(String text, const String& root) {
  const String prefix = root + "/";
  for (size_t at = text.find(prefix); at != String::npos; at = text.find(prefix, at)) {
    text.erase(at, prefix.size());
  }
  return text;
}

Audit::Sink recording(std::vector<String>& told, const String& root) {
  Audit::Sink sink;
  sink.new_file = [&told, root](const String& path) { told.push_back("new " + shown(path, root)); };
  sink.moved = [&told, root](const String& path, const String& old) {
    told.push_back("moved " + shown(path, root) + " from " + shown(old, root));
  };
  sink.not_audited = [&told, root](const String& path, const char* what) {
    told.push_back("not audited " + shown(path, root) + " (" + what + ")");
  };
  sink.missing = [&told, root](const String& name, const String& message) {
    told.push_back("missing " + shown(name, root) + ": " + shown(message, root));
  };
  sink.unwalked = [&told, root](const String& path, platform::OsCode) {
    told.push_back("unwalked " + shown(path, root));
  };
  return sink;
}

void make_parents(const String& root, const String& path) {
  for (size_t slash = path.find('/'); slash != String::npos; slash = path.find('/', slash + 1)) {
    test::os::make_dir(root + "/" + path.substr(0, slash));
  }
}

// How many names a folder holds: fewer than were made where it does not tell letter case.
size_t names_in(const String& folder) {
  const platform::Result<std::vector<platform::DirectoryEntry>> read =
      platform::read_directory(folder);
  return read.ok() ? read.value().size() : 0;
}

class AuditTable : public testing::TestWithParam<Case> {};

TEST_P(AuditTable, TellsWhatNoEntryNames) {
  const Case& c = GetParam();
  test::TempDir dir;
  for (const auto& [path, content] : c.files) {
    make_parents(dir.path(), path);
    test::write_file(dir.path() + "/" + path, content);
  }
  std::set<String> top;  // the names made in tree/
  for (const auto& file : c.files)
    top.insert(String(file.first).substr(5, String(file.first).find('/', 5) - 5));
  if (names_in(dir.path() + "/tree") < top.size()) {
    GTEST_SKIP() << "this folder does not tell names apart by letter case";
  }
  std::vector<String> folders;
  for (const char* folder : c.folders) folders.push_back(dir.path() + "/" + folder);
  Audit audit(folders, c.rules);
  for (const Noted& noted : c.noted) {
    const String name = dir.path() + "/" + noted.name;
    if (noted.missing) {
      audit.note_missing(entry_of(noted.sums, name), name + ": gone");
    } else {
      audit.note_entry(entry_of(noted.sums, name));
    }
  }
  std::vector<String> told;
  const Audit::Counts counts = audit.finish(recording(told, dir.path()));
  EXPECT_EQ(told, c.told);
  EXPECT_EQ(counts.new_files + counts.moved + counts.missing, static_cast<int64>(c.told.size()));
}

INSTANTIATE_TEST_SUITE_P(Trees, AuditTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// What a folder may hold that is no file to audit, each made below tree/ as name; false when
// this system cannot make it.
struct Oddity {
  const char* name;
  bool (*make)(const String& root);
  const char* told;
};

const Oddity kOddities[] = {
    {"AFifo", [](const String& root) { return test::make_fifo(root + "/tree/odd"); },
     "not audited tree/odd (FIFO)"},
    {"ALinkToAFolder",
     [](const String& root) {
       test::os::make_dir(root + "/real");
       return test::make_folder_link("../real", root + "/tree/odd");
     },
     "not audited tree/odd (link to a folder)"},
    {"ADanglingLink",
     [](const String& root) { return test::make_folder_link("../nowhere", root + "/tree/odd"); },
     "not audited tree/odd (dangling link)"},
};

void PrintTo(const Oddity& o, std::ostream* out) {
  *out << o.name;
}

class NotAudited : public testing::TestWithParam<Oddity> {};

// Each is told and counted, unless an entry names it (its verdict tells of it then); the
// files beside it are audited as ever.
TEST_P(NotAudited, IsToldUnlessListed) {
  const Oddity& o = GetParam();
  for (const bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "listed" : "not listed");
    test::TempDir dir;
    test::os::make_dir(dir.path() + "/tree");
    test::write_file(dir.path() + "/tree/new", "");
    if (!o.make(dir.path())) GTEST_SKIP() << "this system cannot make it here";
    Audit audit({dir.path() + "/tree"}, Rules::Posix);
    if (listed) audit.note_entry(entry_of(Sums::empty_sha256, dir.path() + "/tree/odd"));
    std::vector<String> told;
    const Audit::Counts counts = audit.finish(recording(told, dir.path()));
    std::vector<String> expected = {"new tree/new"};
    if (!listed) expected.push_back(o.told);  // "new" before "odd"
    EXPECT_EQ(told, expected);
    EXPECT_EQ(counts.not_audited, listed ? 0 : 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Oddities, NotAudited, testing::ValuesIn(kOddities),
                         [](const testing::TestParamInfo<Oddity>& info) {
                           return info.param.name;
                         });

// The work of an audit of `files` new files against `missing` missing entries that none of
// them matches: every file is read and looked up.
int64 audit_work(int32 missing, int32 files) {
  test::TempDir dir;
  test::os::make_dir(dir.path() + "/tree");
  for (int32 i = 0; i < files; ++i) {
    test::write_file(dir.path() + "/tree/f" + std::to_string(i), "file " + std::to_string(i));
  }
  Audit audit({dir.path() + "/tree"});
  for (int32 i = 0; i < missing; ++i) {
    char sum[72];
    std::snprintf(sum, sizeof sum, "%064x", static_cast<unsigned>(i));
    ListEntry entry = entry_of(Sums::abc_sha256, dir.path() + "/old/" + std::to_string(i));
    entry.sums[0] = sum;
    audit.note_missing(entry, entry.name + ": gone");
  }
  Audit::Sink sink;
  sink.new_file = [](const String&) {};
  sink.moved = [](const String&, const String&) {};
  sink.not_audited = [](const String&, const char*) {};
  sink.missing = [](const String&, const String&) {};
  sink.unwalked = [](const String&, platform::OsCode) {};
  const Audit::Counts counts = audit.finish(sink);
  EXPECT_EQ(counts.new_files, files);
  EXPECT_EQ(counts.missing, missing);
  return audit.work();
}

// Not timed: four times the entries and four times the files are about four times the work,
// never their product's sixteen.
TEST(AuditWork, GrowsWithTheEntriesAndFilesNotTheirProduct) {
  const int64 small = audit_work(20000, 250);
  const int64 large = audit_work(80000, 1000);
  EXPECT_LE(large, 5 * small) << "20,000 entries and 250 files: " << small
                              << "; 80,000 and 1,000: " << large;
}

}  // namespace
