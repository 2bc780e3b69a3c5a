/*
 * Checks each algorithm against its digest of "abc": the width the library lists for it must equal
 * that digest's length and twice its engine's result size, and an engine fed "abc" must give that
 * digest. A separate test compares the table's row count with kAlgorithms, so an algorithm added
 * without a row fails. An algorithm with an unsupported_reason is skipped only after its width is
 * checked.
 */
#include "digest/algorithms.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Pairs an algorithm with the lowercase hex of its digest of "abc", which also fixes the width
// expected of it.
struct Row {
  Algorithm id;
  // Of "abc", from Python's zlib and hashlib (the published FIPS 180 and RFC 1321 and 7693
  // examples for the digests).
  const char* abc;
};

// Built once on first call and shared by the count test and the instantiation below.
const std::vector<Row>& rows() {
  static const std::vector<Row> all = {
      {Algorithm::adler32, "024d0127"},
      {Algorithm::crc32, "352441c2"},
      {Algorithm::md5, "900150983cd24fb0d6963f7d28e17f72"},
      {Algorithm::sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {Algorithm::sha224, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {Algorithm::sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Algorithm::sha384,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
       "34c825a7"},
      {Algorithm::sha512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a"
       "3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {Algorithm::blake2b512,
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4"
       "533cc9518d38aa8dbf1925ab92386edd4009923"},
  };
  return all;
}

// Lets gtest name a failing row by its algorithm rather than dump the struct's bytes.
void PrintTo(const Row& row, std::ostream* out) {
  *out << info_of(row.id).name;
}

class AlgorithmTable : public testing::TestWithParam<Row> {};

TEST(AlgorithmCases, CoverEveryRow) {
  EXPECT_EQ(rows().size(), kAlgorithms.size());
}

// A row's engine computes the algorithm the row names, and the row's width is that of its
// sums, as the library itself sizes its digests.
TEST_P(AlgorithmTable, EngineAndWidthAgreeWithTheAlgorithm) {
  const AlgorithmInfo& info = info_of(GetParam().id);
  const String abc = GetParam().abc;
  // Comes before the skip, so a width is checked even where the engine cannot run.
  EXPECT_EQ(static_cast<size_t>(info.digits), abc.size());
  if (const std::optional<String> missing = unsupported_reason(info.id)) GTEST_SKIP() << *missing;
  const std::unique_ptr<Digest> engine = make_engine(info.id);
  // The result size is in bytes, two hex digits each: SHA-256's 32 bytes give its 64 digits.
  EXPECT_EQ(engine->result_size() * 2, info.digits);
  const String input = "abc";
  engine->update(Slice::of(input));
  EXPECT_EQ(engine->finish_hex(), abc);
}

INSTANTIATE_TEST_SUITE_P(Rows, AlgorithmTable, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& row) {
                           // gtest allows only letters, digits and underscores in a parameter
                           // name, so each hyphen in an algorithm's name becomes an underscore.
                           String name = info_of(row.param.id).name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
