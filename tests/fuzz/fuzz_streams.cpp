// The write and flush rules of a stream, against a simple model: the bytes handed to the
// stream reach the OS in order, none lost and none twice; the buffer never holds more than
// its size; a sync stream keeps nothing back; a flush-on-newline stream keeps back nothing
// up to its last newline; a flush hands over everything. The OS write here takes a part of
// what it is given, as a pipe may.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "io/file_descriptor.h"

namespace {

std::string os_bytes;           // what reached the "OS"
const uint8_t* take = nullptr;  // how much each OS write takes, from the input
const uint8_t* take_end = nullptr;

struct PartialWrites : IO::StreamCalls {
  platform::Result<int32> write(platform::Handle, const void* data, int32 count) const override {
    int32 n = count;
    if (take < take_end) n = 1 + *take++ % count;
    os_bytes.append(static_cast<const char*>(data), static_cast<size_t>(n));
    return n;
  }
};
const PartialWrites partial_writes;

struct Input {
  const uint8_t* p;
  const uint8_t* end;
  bool more() const { return p < end; }
  uint8_t byte() { return p < end ? *p++ : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first half drives the stream, the second how much each OS write takes.
  Input in{data, data + size / 2};
  take = data + size / 2;
  take_end = data + size;
  os_bytes.clear();

  // Standard error only lends its descriptor: every write goes to the model.
  const uint8_t flags = in.byte();
  static constexpr int32 kSizes[] = {1, 2, 3, 7, 64, 32768};
  const IO::StreamOptions options{.write_mode = (flags & 1)   ? IO::WriteMode::sync
                                                : (flags & 2) ? IO::WriteMode::flush_on_newline
                                                              : IO::WriteMode::buffered,
                                  .owns_descriptor = false,
                                  .buffer_size = kSizes[(flags >> 2) % 6],
                                  .calls = &partial_writes};
  IO::FileDescriptor stream(2, options);
  const bool sync = stream.write_mode() == IO::WriteMode::sync;
  const bool flush_on_newline = stream.write_mode() == IO::WriteMode::flush_on_newline;

  std::string handed;  // the model: everything handed to the stream, in order
  std::string chunk;
  while (in.more()) {
    const uint8_t op = in.byte();
    chunk.clear();
    if ((op & 3) == 3) {
      stream.flush();
      if (stream.pending() != 0 || os_bytes != handed) std::abort();
      continue;
    }
    // Lengths up to a little over two buffers of the default size.
    int32 length = op >> 2;
    if (op & 0x80) length = (length & 0x1F) * 2100 + in.byte();
    for (int32 i = 0; i < length; ++i)
      chunk += in.more() && (in.byte() & 7) == 0 ? '\n' : 'a' + i % 26;
    if ((op & 3) == 2) {
      stream.write_line(chunk);
      handed += chunk;
      if (chunk.empty() || chunk.back() != '\n') handed += '\n';
    } else {
      stream.write(Slice::read_only(reinterpret_cast<const uint8*>(chunk.data()),
                                    static_cast<int32>(chunk.size())));
      handed += chunk;
    }
    const size_t pending = static_cast<size_t>(stream.pending());
    if (stream.pending() < 0 || stream.pending() > stream.buffer_size()) std::abort();
    if (os_bytes.size() + pending != handed.size()) std::abort();
    if (handed.compare(0, os_bytes.size(), os_bytes) != 0) std::abort();
    if (sync && pending != 0) std::abort();
    if (flush_on_newline && handed.find('\n', os_bytes.size()) != std::string::npos) {
      std::abort();
    }
  }
  stream.flush();
  if (os_bytes != handed) std::abort();
  return 0;
}
