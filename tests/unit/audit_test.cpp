#include "sixsum-check/audit.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "test_support.h"

namespace {

// The sums of nothing, from Python's hashlib.
const char* const kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

ListEntry empty_sha256(const String& name) {
  ListEntry entry;
  entry.name = name;
  entry.format = ListEntry::Format::gnu;
  entry.algorithm = Algorithm::sha256;
  entry.sums[0] = kEmptySha256;
  return entry;
}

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
    Audit audit({dir.path() + "/tree"});
    if (listed) audit.note_entry(empty_sha256(dir.path() + "/tree/odd"));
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

}  // namespace
