// The failing digests below are built with the library's method interface, kept for
// applications that bring their own implementations.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <cstring>
#include <functional>
#include <map>

#include "digest/algorithms.h"
#include "digest/openssl_digest.h"
#include "digest/zlib_digests.h"
#include "test_support.h"

namespace {

// The engines as the programs make them, by the vectors' names.
std::unique_ptr<Digest> make(const std::string& algorithm) {
  // Maps each algorithm name used in the vectors file to its Algorithm value and makes an engine
  // for it; a name not in the table yields nullptr.
  const std::map<std::string, Algorithm> named = {
      {"adler32", Algorithm::adler32}, {"crc32", Algorithm::crc32},   {"md5", Algorithm::md5},
      {"sha1", Algorithm::sha1},       {"sha256", Algorithm::sha256}, {"sha512", Algorithm::sha512},
  };
  const auto found = named.find(algorithm);
  return found != named.end() ? make_engine(found->second) : nullptr;
}

const std::map<std::string, std::string>& named_inputs() {
  // Built once on the first call and kept for the life of the process, so the million-byte input
  // is made only once however many vectors name it.
  static const std::map<std::string, std::string> inputs = {
      {"empty", ""},
      {"a", "a"},
      {"abc", "abc"},
      {"message digest", "message digest"},
      {"alphabet", "abcdefghijklmnopqrstuvwxyz"},
      {"123456789", "123456789"},
      {"Wikipedia", "Wikipedia"},
      {"fips-448", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"},
      {"fips-896",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu"},
      {"million-a", std::string(1000000, 'a')},
  };
  return inputs;
}

// One line of the vectors file: input names an entry of named_inputs rather than holding the
// bytes, and hex is the expected digest as finish_hex renders it.
struct Vector {
  std::string input;
  std::string algorithm;
  std::string hex;
};

std::vector<Vector> load_vectors() {
  std::vector<Vector> vectors;
  const std::string text = test::read_file(SIXSUM_VECTORS_DIR "/vectors.txt");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Stepping past the newline also ends the loop on a last line without one, since end is then
    // text.size() and at becomes one past it.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // The input name may hold spaces; algorithm and hex are the last two words.
    const size_t hex_at = line.rfind(' ');
    // Searching back from just before the last space finds the space ahead of the algorithm. For a
    // line naming input message digest with md5, the name keeps its inner space, and md5 and the
    // hex are the two words after it.
    const size_t algorithm_at = line.rfind(' ', hex_at - 1);
    vectors.push_back({line.substr(0, algorithm_at),
                       line.substr(algorithm_at + 1, hex_at - algorithm_at - 1),
                       line.substr(hex_at + 1)});
  }
  return vectors;
}

// A stream that hands out its bytes in reads of the given sizes, cycling through them.
class ScriptedStream {
 public:
  // sizes must not be empty, since read takes a remainder by its size.
  ScriptedStream(std::string data, std::vector<int32> sizes)
      : data_(std::move(data)), sizes_(std::move(sizes)) {}
  int32 read(Slice destination) {
    ++reads;
    // reads is incremented before indexing, so the first read uses the second size. With {1, 7,
    // 32768, 1000, 40000} the reads ask for 7, 32768, 1000, 40000, then 1 again, each cut to the
    // destination's size.
    const int32 want = std::min<int32>(sizes_[reads % sizes_.size()], destination.size());
    // Capped by the bytes left, so once all data is served every further read returns 0, which
    // callers take as the end of the stream.
    const int32 n = std::min<int32>(want, static_cast<int32>(data_.size() - at_));
    std::copy_n(data_.data() + at_, n, destination.writable_data());
    at_ += static_cast<size_t>(n);
    return n;
  }
  int reads = 0;

 private:
  std::string data_;
  std::vector<int32> sizes_;
  size_t at_ = 0;
};

// Records each chunk the engine is given.
class RecordingDigest : public Digest {
 public:
  int32 result_size() override { return 1; }
  std::vector<int32> chunks;

 protected:
  // Stores only the size of each chunk, so a test can compare the exact sequence of updates that
  // stream feeding produced.
  void update_hook(const uint8*, int32 size) override { chunks.push_back(size); }
  void finish_hook(Slice buffer) override { buffer.writable_data()[0] = 0x5A; }
};

Slice bytes_of(const std::string& text) {
  return Slice::of(text);
}

}  // namespace

TEST(Engines, MatchKnownVectorsFedWholeAndInChunks) {
  const auto vectors = load_vectors();
  // The vectors file must hold exactly 60 entries; adding or dropping a line fails here before any
  // value is compared.
  ASSERT_EQ(vectors.size(), 60u);
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.input + " " + v.algorithm);
    const std::string& data = named_inputs().at(v.input);

    auto whole = make(v.algorithm);
    ASSERT_NE(whole, nullptr);
    // Empty input gets no update at all, so for the empty vectors it is a fresh engine's digest
    // that is checked.
    if (!data.empty()) whole->update(bytes_of(data));
    EXPECT_EQ(whole->finish_hex(), v.hex);

    // Uneven reads, some crossing the 32768-byte chunk size, must give the same value.
    auto streamed = make(v.algorithm);
    ScriptedStream stream(data, {1, 7, 32768, 1000, 40000});
    streamed->update_from_stream(stream);
    EXPECT_EQ(streamed->finish_hex(), v.hex);
  }
}

TEST(Engines, ResultSizesAndHexLengths) {
  const std::vector<std::pair<std::string, int32>> sizes = {
      {"adler32", 4}, {"crc32", 4}, {"md5", 16}, {"sha1", 20}, {"sha256", 32}, {"sha512", 64}};
  for (const auto& [algorithm, size] : sizes) {
    SCOPED_TRACE(algorithm);
    auto engine = make(algorithm);
    EXPECT_EQ(engine->result_size(), size);
    EXPECT_EQ(engine->finish_hex().size(), static_cast<size_t>(2 * size));
    EXPECT_EQ(engine->result_size(), size);  // still answers once finished
  }
}

TEST(Engines, SmallValuesKeepLeadingZeros) {
  // Values from Python's zlib: adler32(b"\x00") == 0x00010001, crc32(b"&") == 0x000f6a70.
  const uint8 zero = 0;
  Adler32Digest adler;
  adler.update(Slice::read_only(&zero, 1));
  // All eight digits appear even though the top byte is zero: the hex length follows result_size,
  // not the value.
  EXPECT_EQ(adler.finish_hex(), "00010001");
  Crc32Digest crc;
  crc.update(bytes_of("&"));
  EXPECT_EQ(crc.finish_hex(), "000f6a70");
}

// After one finish the engine refuses everything else with FinalizedError, and the untouched 0xEE
// buffer shows that a refused finish writes nothing.
TEST(DigestContract, FinishingTwiceOrUpdatingAfterwardsIsRefused) {
  for (const std::string algorithm : {"adler32", "crc32", "md5", "sha512"}) {
    SCOPED_TRACE(algorithm);
    auto engine = make(algorithm);
    engine->finish_hex();
    EXPECT_TRUE(engine->finished());
    try {
      engine->finish_hex();
      FAIL() << "second finish accepted";
    } catch (const Digest::FinalizedError& e) {
      EXPECT_EQ(*e.message(), "finish already called");
      EXPECT_STREQ(e.kind_name(), "Digest::FinalizedError");
    }
    EXPECT_THROW(engine->update(bytes_of("x")), Digest::FinalizedError);
    std::vector<uint8> buffer(static_cast<size_t>(engine->result_size()), 0xEE);
    EXPECT_THROW(engine->finish(Slice(buffer.data(), static_cast<int32>(buffer.size()))),
                 Digest::FinalizedError);
    EXPECT_EQ(buffer, std::vector<uint8>(buffer.size(), 0xEE));
  }
}

// A finish into a buffer one byte short or long throws ArgumentError without writing, yet still
// counts as the engine's finish. For md5 with 15 bytes, the message reads Incorrect data size: 15,
// expected: 16.
TEST(DigestContract, WrongResultBufferSizeIsRefusedAndLeavesEngineFinished) {
  for (const std::string algorithm : {"adler32", "crc32", "md5", "sha1", "sha256", "sha512"}) {
    auto engine = make(algorithm);
    const int32 size = engine->result_size();
    for (const int32 wrong : {size - 1, size + 1}) {
      SCOPED_TRACE(algorithm + " " + std::to_string(wrong));
      auto fresh = make(algorithm);
      std::vector<uint8> buffer(static_cast<size_t>(wrong), 0xEE);
      try {
        fresh->finish(Slice(buffer.data(), wrong));
        FAIL() << "wrong size accepted";
      } catch (const ArgumentError& e) {
        EXPECT_EQ(*e.message(), "Incorrect data size: " + std::to_string(wrong) +
                                    ", expected: " + std::to_string(size));
      }
      EXPECT_EQ(buffer, std::vector<uint8>(buffer.size(), 0xEE));
      EXPECT_TRUE(fresh->finished());
      EXPECT_THROW(fresh->finish_hex(), Digest::FinalizedError);
    }
  }
}

TEST(DigestContract, StreamFeedingChunksAndEnd) {
  struct Case {
    const char* name;
    size_t size;
    std::vector<int32> read_sizes;
    std::vector<int32> expected_chunks;
  };
  // Reads of 0 are never fed. 65536 bytes in reads of 32768 give two chunks and then a read of 0
  // that ends feeding; 10 bytes in reads of 3 give 3, 3, 3 and 1.
  const std::vector<Case> cases = {
      {"empty stream: no update at all", 0, {32768}, {}},
      {"exact multiple: full chunks, then the read of 0", 65536, {32768}, {32768, 32768}},
      {"short reads are fed as they come", 10, {3}, {3, 3, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDigest engine;
    ScriptedStream stream(std::string(c.size, 'x'), c.read_sizes);
    engine.update_from_stream(stream);
    EXPECT_EQ(engine.chunks, c.expected_chunks);
  }
}

// A read claiming one byte more than the destination holds is refused before any of it reaches
// update_hook, so no chunk is recorded.
TEST(DigestContract, ReadReportingMoreThanTheBufferIsAnIndexError) {
  struct Liar {
    int32 read(Slice destination) { return destination.size() + 1; }
  } liar;
  RecordingDigest engine;
  try {
    engine.update_from_stream(liar);
    FAIL();
  } catch (const IndexError& e) {
    EXPECT_EQ(*e.message(), "Index out of bounds");
  }
  EXPECT_TRUE(engine.chunks.empty());
}

// Each byte becomes two lowercase digits, high nibble first, so 256 bytes give 512 characters:
// offset 20 starts byte 10 (0a) and offset 504 starts byte 252 (fc).
TEST(ToHex, RendersLowercaseHighNibbleFirst) {
  const uint8 bytes[] = {0x00, 0x0F, 0xA0, 0xFF};
  EXPECT_EQ(to_hex(Slice::read_only(bytes, 4)), "000fa0ff");
  EXPECT_EQ(to_hex(Slice()), "");
  std::vector<uint8> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8>(i);
  const String hex = to_hex(Slice::read_only(all.data(), 256));
  EXPECT_EQ(hex.substr(0, 8), "00010203");
  EXPECT_EQ(hex.substr(20, 12), "0a0b0c0d0e0f");
  EXPECT_EQ(hex.substr(504), "fcfdfeff");
}

TEST(ToHex, RefusesResultsBeyondTheSizeRange) {
  // Only the size is looked at before refusing; the pointer is never read.
  static uint8 one = 0;
  // 1 << 30 bytes would need 2^31 hex digits, one more than the largest 32-bit signed value.
  EXPECT_THROW(to_hex(Slice::read_only(&one, 1 << 30)), OverflowError);
}

TEST(OpenSslDigest, UnknownNameWithEmptyQueue) {
  ERR_clear_error();
  try {
    OpenSSL::Digest engine("NOT-A-DIGEST");
    FAIL();
  } catch (const OpenSSL::Digest::UnsupportedError& e) {
    EXPECT_EQ(*e.message(), "Unsupported digest algorithm: NOT-A-DIGEST: Unknown or no error");
    EXPECT_STREQ(e.kind_name(), "OpenSSL::Digest::UnsupportedError");
    EXPECT_EQ(e.code, 0u);
  }
}

// Asked without making an engine, the answer is the engine's own error, word for word: the
// checker gives either as the reason a file could not be checked.
TEST(OpenSslDigest, UnsupportedReasonIsTheEngineError) {
  // A name the library knows has no reason, so the result is nullopt.
  EXPECT_EQ(OpenSSL::unsupported_reason("SHA256"), std::nullopt);
  ERR_clear_error();
  const std::optional<String> reason = OpenSSL::unsupported_reason("NOT-A-DIGEST");
  ERR_clear_error();
  try {
    OpenSSL::Digest engine("NOT-A-DIGEST");
    FAIL();
  } catch (const OpenSSL::Digest::UnsupportedError& e) {
    EXPECT_EQ(reason, *e.message());
  }
  EXPECT_EQ(reason, "Unsupported digest algorithm: NOT-A-DIGEST: Unknown or no error");
}

TEST(OpenSslDigest, ErrorTakesTheOldestQueuedEntry) {
  ERR_clear_error();
  ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM);
  ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_DIGEST);
  // ERR_peek_error gives the oldest entry without removing it, so its text is taken while it is
  // still queued.
  const unsigned long oldest = ERR_peek_error();
  const std::string text = ERR_error_string(oldest, nullptr);
  try {
    OpenSSL::Digest engine("NOT-A-DIGEST");
    FAIL();
  } catch (const OpenSSL::Error& e) {
    EXPECT_EQ(*e.message(), "Unsupported digest algorithm: NOT-A-DIGEST: " + text);
    EXPECT_EQ(e.code, static_cast<uint32>(oldest));
  }
  // The later entry stays queued.
  EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), EVP_R_INVALID_DIGEST);
  EXPECT_EQ(ERR_get_error(), 0u);
}

TEST(OpenSslDigest, ErrorKindsDeriveAsDeclared) {
  const OpenSSL::Digest::UnsupportedError unsupported("x");
  EXPECT_NE(dynamic_cast<const OpenSSL::Digest::Error*>(&unsupported), nullptr);
  EXPECT_NE(dynamic_cast<const OpenSSL::Error*>(&unsupported), nullptr);
  const OpenSSL::Digest::Error error("x");
  EXPECT_STREQ(error.kind_name(), "OpenSSL::Digest::Error");
  EXPECT_STREQ(OpenSSL::Error("x").kind_name(), "OpenSSL::Error");
}

namespace {

// A digest whose named step fails the way a library in trouble would: false back, with an
// entry of its own on the error queue. Registered under a name of its own, so an engine
// can be made of it by name as the tool's engines are.
enum class FailingStep { init, update, final };
FailingStep failing_step;

// Returns 1, the library's success value, for every step but the chosen one; that step queues an
// EVP entry and returns 0.
int fail_if(FailingStep step) {
  if (failing_step != step) return 1;
  ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
  return 0;
}

const char* failing_digest_name() {
  // The lambda runs once, on the first call, so the object and the digest are registered a single
  // time however often the name is asked for.
  static const char* name = [] {
    // Registers a new object under the short name SIXSUM-FAILING and returns its nid, which the
    // method below is built on.
    const int nid = OBJ_create("1.3.6.1.4.1.55555.1", "SIXSUM-FAILING", "failing digest");
    EVP_MD* md = EVP_MD_meth_new(nid, NID_undef);
    EVP_MD_meth_set_result_size(md, 16);
    EVP_MD_meth_set_input_blocksize(md, 64);
    // A context of its own: only then does the library call this update at all.
    EVP_MD_meth_set_app_datasize(md, 8);
    EVP_MD_meth_set_init(md, [](EVP_MD_CTX*) { return fail_if(FailingStep::init); });
    EVP_MD_meth_set_update(
        md, [](EVP_MD_CTX*, const void*, size_t) { return fail_if(FailingStep::update); });
    EVP_MD_meth_set_final(md, [](EVP_MD_CTX*, unsigned char* out) {
      std::memset(out, 0, 16);
      return fail_if(FailingStep::final);
    });
    // Adds the method to the library's name table, so that looking up SIXSUM-FAILING finds it.
    EVP_add_digest(md);
    return "SIXSUM-FAILING";
  }();
  return name;
}

}  // namespace

TEST(OpenSslDigest, LibraryFailuresAtEachStep) {
  // The expected text is the library's own rendering of the same reason, raised and popped once
  // here, so the test does not depend on its exact wording.
  const std::string failure_text = [] {
    ERR_clear_error();
    ERR_raise(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
    const std::string text = ERR_error_string(ERR_get_error(), nullptr);
    return text;
  }();
  struct Case {
    FailingStep step;
    const char* message;
  };
  // Whichever step fails, the error is a Digest::Error whose message joins the step's label and
  // the queued entry's text with a colon.
  for (const Case& c : {Case{FailingStep::init, "Digest initialization failed."},
                        Case{FailingStep::update, "EVP_DigestUpdate"},
                        Case{FailingStep::final, "EVP_DigestFinal_ex"}}) {
    SCOPED_TRACE(c.message);
    failing_step = c.step;
    ERR_clear_error();
    try {
      OpenSSL::Digest engine(failing_digest_name());
      const std::string data = "some bytes";
      engine.update(Slice::of(data));
      engine.finish_hex();
      FAIL() << "nothing raised";
    } catch (const OpenSSL::Digest::Error& e) {
      EXPECT_STREQ(e.kind_name(), "OpenSSL::Digest::Error");
      EXPECT_EQ(*e.message(), std::string(c.message) + ": " + failure_text);
      EXPECT_NE(e.code, 0u);
    }
    // The queue is empty afterwards, so the engine took the entry it reported rather than leaving
    // it for a later caller.
    EXPECT_EQ(ERR_get_error(), 0u) << "the entry was taken off the queue";
  }
}
