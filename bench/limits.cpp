// The compute limit's parts that `openssl speed` does not measure: zlib's adler32 and crc32
// at the tool's 32768-byte chunks, and one read pass over a file in such chunks. Linked to
// the same zlib as the tool. Also the speed of the content fingerprint that every pass feeds
// besides its engine: not part of the limit, but what the check costs each pass.
//
//   sixsum-bench-limits FILE
//
// prints lines "adler32 BYTES_PER_SECOND", "crc32 BYTES_PER_SECOND", "fingerprint
// BYTES_PER_SECOND" and "read SECONDS", each the best of several repetitions.

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "digest/fingerprint.h"

namespace {

constexpr size_t kChunk = 32768;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// zlib's running form, started with a null buffer.
template <unsigned long (*Function)(unsigned long, const unsigned char*, unsigned int)>
struct ZlibChecksum {
  unsigned long value = Function(0, Z_NULL, 0);
  void update(const unsigned char* data, size_t size) {
    value = Function(value, data, static_cast<unsigned int>(size));
  }
  unsigned long result() const { return value; }
};

struct Fingerprint {
  ContentFingerprint fingerprint;
  void update(const unsigned char* data, size_t size) {
    fingerprint.update(data, static_cast<int32>(size));
  }
  unsigned long result() const { return fingerprint.value().low; }
};

// Best speed over several repetitions of 256 MiB through one chunk that stays in cache, as
// the tool's own chunk does between its read and its hashing.
template <class Hash>
double best_speed() {
  std::vector<unsigned char> chunk(kChunk);
  for (size_t i = 0; i < kChunk; ++i) chunk[i] = static_cast<unsigned char>(i * 7919 >> 3);
  constexpr size_t kRounds = (256u << 20) / kChunk;
  double best = 0;
  unsigned long sink = 0;
  for (int repetition = 0; repetition < 5; ++repetition) {
    const double start = now();
    Hash hash;
    for (size_t round = 0; round < kRounds; ++round) hash.update(chunk.data(), kChunk);
    sink ^= hash.result();
    const double seconds = now() - start;
    best = std::max(best, static_cast<double>(kRounds * kChunk) / seconds);
  }
  if (sink == 0xFFFFFFFFFFFFFFFFul) std::puts("");  // keeps the loop from being optimised out
  return best;
}

// Best time of one pass over the file in 32768-byte reads into one buffer.
double best_read_pass(const char* path) {
  std::vector<unsigned char> buffer(kChunk);
  double best = 1e30;
  for (int repetition = 0; repetition < 5; ++repetition) {
    const int fd = open(path, O_RDONLY);
    if (fd == -1) {
      std::perror(path);
      std::exit(1);
    }
    const double start = now();
    while (read(fd, buffer.data(), kChunk) > 0) {
    }
    best = std::min(best, now() - start);
    close(fd);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::printf("adler32 %.0f\n", best_speed<ZlibChecksum<adler32>>());
  std::printf("crc32 %.0f\n", best_speed<ZlibChecksum<crc32>>());
  std::printf("fingerprint %.0f\n", best_speed<Fingerprint>());
  std::printf("read %.6f\n", best_read_pass(argv[1]));
  return 0;
}
