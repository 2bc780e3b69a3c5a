#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "base/types.h"
#include "digest/digest.h"

// Every checksum the three programs compute or read, in one table: what lists call it,
// which engine computes it, how long its sum is, what it costs and where a sixsum line
// holds it. The list formats, the engines, the costs and the names shown all come from here.

enum class Algorithm : uint8 {
  adler32,
  crc32,
  md5,
  sha1,
  sha224,
  sha256,
  sha384,
  sha512,
  blake2b512,
};

// The field of an algorithm a sixsum line does not hold.
inline constexpr int32 kNoField = -1;

struct AlgorithmInfo {
  Algorithm id;
  // As people know it and the status line shows it.
  const char* name;
  // libcrypto's name for it; null for zlib's two checksums.
  const char* evp_name;
  // The width of its sum in hexadecimal digits.
  int32 digits;
  // Its time per byte relative to the others, for a status line's time left and for how
  // the engines of one file share the cores: the benchmark's milliseconds per 256 MiB read
  // from the cache (bench/results.md).
  int32 cost;
  // Its place in a sixsum line, or kNoField.
  int32 field;
  // As the lines of a list name it, case and all: the first is what sha256sum --tag and the
  // like write (and sixsum-list --tag too), the others what openssl dgst and b2sum write.
  // None for the two sums that only ever stand in a sixsum line.
  std::array<std::string_view, 3> tags;
};

// In the order of Algorithm. Of two algorithms whose sums have the same width, an untagged
// sum of that width is first read as the earlier one's.
// clang-format off
inline constexpr std::array<AlgorithmInfo, 9> kAlgorithms = {{
    // id                name        evp_name  digits cost field    tags
    {Algorithm::adler32, "Adler-32", nullptr,  8,   107, 0,        {}},
    {Algorithm::crc32,   "CRC-32",   nullptr,  8,   77,  1,        {}},
    {Algorithm::md5,     "MD5",      "MD5",    32,  417, 2,        {"MD5"}},
    {Algorithm::sha1,    "SHA-1",    "SHA1",   40,  183, 3,        {"SHA1"}},
    // SHA-224 is SHA-256's work, SHA-384 SHA-512's.
    {Algorithm::sha224,  "SHA-224",  "SHA224", 56,  192, kNoField, {"SHA224", "SHA2-224"}},
    {Algorithm::sha256,  "SHA-256",  "SHA256", 64,  192, 4,        {"SHA256", "SHA2-256"}},
    {Algorithm::sha384,  "SHA-384",  "SHA384", 96,  317, kNoField, {"SHA384", "SHA2-384"}},
    {Algorithm::sha512,  "SHA-512",  "SHA512", 128, 317, 5,        {"SHA512", "SHA2-512"}},
    // About as fast as SHA-1. Tagged as b2sum --tag, b2sum --tag -l 512 and openssl dgst
    // -blake2b512 write it.
    {Algorithm::blake2b512, "BLAKE2b-512", "BLAKE2B-512", 128, 183, kNoField,
     {"BLAKE2b", "BLAKE2b-512", "BLAKE2B-512"}},
}};
// clang-format on

constexpr const AlgorithmInfo& info_of(Algorithm id) {
  return kAlgorithms[static_cast<size_t>(id)];
}

static_assert(
    [] {
      for (size_t i = 0; i < kAlgorithms.size(); ++i) {
        if (static_cast<size_t>(kAlgorithms[i].id) != i) return false;
      }
      return true;
    }(),
    "info_of finds a row by its place: the rows stand in the order of Algorithm");

// Whether the lines of a list can give its sum: by a tag, or by the width of an untagged sum.
constexpr bool in_lists(Algorithm id) {
  return !info_of(id).tags[0].empty();
}

// A new engine for it.
std::unique_ptr<Digest> make_engine(Algorithm id);

// Why this build cannot compute it, in the words of the error its engine would raise; none
// when it can. Asked of the library each time.
std::optional<String> unsupported_reason(Algorithm id);
