#include "sixsum-list/list_output.h"

#include "errors/os_errors.h"
#include "io/standard_streams.h"
#include "platform/error_codes.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "platform/random.h"

namespace {

// How many temporary names are tried when the one drawn is taken.
constexpr int32 kNameTries = 16;

}  // namespace

ListOutput::ListOutput(const std::optional<String>& file) : file_(file) {
  if (!file_) return;
  // The file the list replaces is not listed either, should the walk meet it.
  const platform::Result<int32> existing = platform::open_for_reading(*file_, platform::kReadPermissionBits);
  if (existing.ok()) {
    note_identity(existing.value());
    (void)platform::close_descriptor(existing.value());
  }
  platform::Result<int32> created = platform::windows_error(platform::winerror::kFileExists);
  for (int32 attempt = 0; attempt < kNameTries && !created.ok(); ++attempt) {
    uint8 bits[6] = {};
    (void)platform::fill_random(bits, sizeof bits);
    String suffix = ".";
    for (const uint8 b : bits) {
      suffix += "0123456789abcdef"[b >> 4];
      suffix += "0123456789abcdef"[b & 15];
    }
    temporary_ = *file_ + suffix + ".tmp";
    created = platform::create_new_file(temporary_);
    if (!created.ok() &&
        created.code() != platform::windows_error(platform::winerror::kFileExists))
      break;
  }
  if (!created.ok()) {
    raise(std::move(
        *file_error("Error creating file", platform::as_crt_errno(created.code()), temporary_)));
  }
  note_identity(created.value());
  IO::StreamOptions options;
  options.buffer_size = static_cast<int32>(kListBlock);
  stream_ = std::make_unique<IO::FileDescriptor>(created.value(), options);
}

ListOutput::~ListOutput() {
  if (stream_ && !finished_) {
    stream_.reset();  // closed, errors discarded
    (void)platform::remove_file(temporary_);
  }
}

IO::FileDescriptor& ListOutput::stream() {
  return stream_ ? *stream_ : standard_output();
}

void ListOutput::finish() {
  if (!stream_) return;
  stream_->close();
  const platform::Result<void> renamed = platform::replace_file(temporary_, *file_);
  if (!renamed.ok()) {
    (void)platform::remove_file(temporary_);
    finished_ = true;
    raise(std::move(
        *file_error("Error renaming file", platform::as_crt_errno(renamed.code()), *file_)));
  }
  finished_ = true;
}

void ListOutput::note_identity(int32 descriptor) {
  if (const std::optional<FileIdentity> identity = identity_of_open(descriptor)) {
    identities_.push_back(*identity);
  }
}
