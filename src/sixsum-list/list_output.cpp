#include "sixsum-list/list_output.h"

#include <cerrno>
#include <memory>

#include "base/message_text.h"
#include "errors/os_errors.h"
#include "io/standard_streams.h"
#include "jobs/reasons.h"
#include "jobs/walk.h"
#include "platform/directory.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/random.h"

namespace {

constexpr int32 kStandardOutput = 1;
// How many temporary names are tried when the one drawn is taken.
constexpr int32 kNameTries = 16;
// What the copy of a list into a file of several names moves at a time.
constexpr int32 kCopyChunk = 64 * 1024;

// The folder part of a path, its separator kept: empty for a bare name (the working folder).
String folder_of(const String& path) {
  if (platform::path_rules() == platform::PathRules::Posix) {
    const size_t slash = path.rfind('/');
    return slash == String::npos ? String() : path.substr(0, slash + 1);
  }
  size_t cut = path.find_last_of("/\\");
  // "C:SUMS" is SUMS in drive C's working folder.
  if (cut == String::npos && path.size() >= 2 && path[1] == ':') cut = 1;
  return cut == String::npos ? String() : path.substr(0, cut + 1);
}

bool is_broken_pipe(platform::OsCode code) {
  const platform::OsCondition condition = platform::condition_of(code);
  return condition == platform::OsCondition::pipe_ended ||
         condition == platform::OsCondition::pipe_closing;
}

}  // namespace

platform::Result<void> ListOutput::Descriptor::close() {
  if (number_ < 0) return {};
  const int32 number = number_;
  number_ = -1;
  return platform::close_descriptor(number);
}

ListOutput::~ListOutput() {
  if (!finished_) abandon();
}

bool ListOutput::open(const std::optional<String>& file) {
  file_ = file;
  if (file_) return open_file(*file_);
  mode_ = Mode::standard_output;
  // Standard output closed before the start: the list has nowhere to go.
  if (!platform::usable_handle(kStandardOutput)) return fail(platform::errno_error(EBADF));
  return true;
}

bool ListOutput::open_file(const String& file) {
  using Kind = platform::OutputTarget::Kind;
  // Some systems take such a name for a missing one, which the list would then make in
  // vain: it is refused for what it is, at once.
  if (platform::name_too_long(file)) {
    return fail(platform::windows_error(platform::winerror::kFilenameTooLong));
  }
  const platform::Result<platform::OutputTarget> looked = platform::output_target(file);
  if (!looked.ok()) return fail(looked.code());
  const platform::OutputTarget& target = looked.value();
  target_ = target.path;
  // Refused as an open of a folder for writing is refused: "Is a directory".
  if (target.kind == Kind::folder) {
    return fail(platform::windows_error(platform::winerror::kAccessDenied));
  }
  if (target.kind != Kind::missing) {
    // Opened now, so that a file the list may not replace is told before the walk, and
    // neither it nor the names it has are listed.
    const platform::Result<int32> opened = platform::open_for_writing(target_);
    if (!opened.ok()) return fail(opened.code());
    target_file_.take(opened.value());
    note_identity(opened.value());
  }
  if (target.kind == Kind::other) {
    mode_ = Mode::write_into;
    return true;
  }
  mode_ = target.links > 1 ? Mode::copy_in : Mode::replace;
  if (!make_temporary(folder_of(target_))) return false;
  if (mode_ == Mode::replace && target_file_.open()) {
    const platform::Result<void> copied =
        platform::copy_permissions(target_file_.number(), temporary_file_.number());
    if (!copied.ok()) return fail(copied.code());
    (void)target_file_.close();
  }
  return true;
}

bool ListOutput::make_temporary(const String& folder) {
  folder_ = folder;
  platform::Result<int32> created = platform::windows_error(platform::winerror::kFileExists);
  for (int32 attempt = 0; attempt < kNameTries && !created.ok(); ++attempt) {
    uint32 number = 0;
    // Without the system's random bytes the tries still differ.
    if (!platform::fill_random(&number, sizeof number).ok()) number = static_cast<uint32>(attempt);
    temporary_ = folder + list_temporary_name(number);
    created = platform::create_new_file(temporary_);
    if (!created.ok() &&
        created.code() != platform::windows_error(platform::winerror::kFileExists)) {
      break;
    }
  }
  if (!created.ok()) {
    temporary_.clear();
    return fail(created.code());
  }
  temporary_file_.take(created.value());
  note_identity(created.value());
  // Should the process end on the way (an interrupt, a crash), the file goes with it. A
  // path the handler cannot hold is one the system could not have made.
  (void)platform::arm_interrupt_removal(temporary_);
  return true;
}

bool ListOutput::write(Slice bytes) {
  if (failed()) return false;
  switch (mode_) {
    case Mode::standard_output:
    case Mode::write_into:
      // A status line on the terminal goes before any byte of the list may land there.
      if (IO::TransientLine* line = standard_output().transient_line()) line->erase();
      return write_to(mode_ == Mode::write_into ? target_file_.number() : kStandardOutput, bytes);
    case Mode::replace:
    case Mode::copy_in:
      return write_to(temporary_file_.number(), bytes);
  }
  return false;
}

bool ListOutput::write_to(int32 descriptor, Slice bytes) {
  const std::optional<platform::Handle> handle = platform::usable_handle(descriptor);
  if (!handle) return fail(platform::errno_error(EBADF));
  int32 done = 0;
  while (done < bytes.size()) {
    const platform::Result<int32> wrote =
        platform::write_file(*handle, bytes.data() + done, bytes.size() - done);
    if (!wrote.ok()) return fail(wrote.code());
    if (wrote.value() <= 0) {
      // A write that takes nothing would take nothing for ever.
      nothing_taken_ = true;
      return false;
    }
    done += wrote.value();
  }
  return true;
}

bool ListOutput::finish() {
  if (failed()) return false;
  switch (mode_) {
    case Mode::standard_output:
      finished_ = true;
      return true;
    case Mode::write_into: {
      finished_ = true;
      const platform::Result<void> closed = target_file_.close();
      return closed.ok() || fail(closed.code());
    }
    case Mode::replace:
      return rename_into_place();
    case Mode::copy_in:
      return copy_into_place();
  }
  return false;
}

bool ListOutput::rename_into_place() {
  // On the disk before its name is: a power cut must not leave FILE empty.
  platform::Result<void> step = platform::flush_to_disk(temporary_file_.number());
  if (step.ok()) step = temporary_file_.close();
  if (step.ok()) step = platform::replace_file(temporary_, target_);
  if (!step.ok()) return give_up(step.code());
  finished_ = true;
  touched_ = true;
  platform::disarm_interrupt_removal();
  temporary_.clear();
  // And the rename is on the disk once the folder is.
  step = platform::flush_folder_to_disk(folder_);
  return step.ok() || fail(step.code());
}

bool ListOutput::copy_into_place() {
  const platform::Result<void> closed = temporary_file_.close();
  if (!closed.ok()) return give_up(closed.code());
  const platform::Result<int32> reopened =
      platform::open_for_reading(temporary_, platform::kReadPermissionBits);
  if (!reopened.ok()) return give_up(reopened.code());
  Descriptor list;
  list.take(reopened.value());
  // From here on FILE holds part of the new list until the copy is whole.
  touched_ = true;
  int64 size = 0;
  platform::Result<void> step;
  if (copy_list_from(list.number(), size)) {
    // A shorter list than the one it replaces leaves nothing of that one behind.
    step = platform::set_file_size(target_file_.number(), size);
    if (step.ok()) step = platform::flush_to_disk(target_file_.number());
    if (step.ok()) step = target_file_.close();
  }
  (void)list.close();
  abandon();
  return !failed() && (step.ok() || fail(step.code()));
}

bool ListOutput::copy_list_from(int32 source, int64& size) {
  const std::optional<platform::Handle> handle = platform::usable_handle(source);
  if (!handle) return fail(platform::errno_error(EBADF));
  const auto chunk = std::make_unique_for_overwrite<uint8[]>(kCopyChunk);
  for (;;) {
    const platform::Result<int32> got = platform::read_file(*handle, chunk.get(), kCopyChunk);
    if (!got.ok()) return fail(got.code());
    if (got.value() == 0) return true;
    if (!write_to(target_file_.number(), Slice(chunk.get(), got.value()))) return false;
    size += got.value();
  }
}

bool ListOutput::give_up(platform::OsCode code) {
  abandon();
  return fail(code);
}

void ListOutput::abandon() {
  finished_ = true;
  (void)temporary_file_.close();
  (void)target_file_.close();
  if (temporary_.empty()) return;
  (void)platform::remove_file(temporary_);
  // Disarmed only once it is gone: an interrupt meanwhile removes it a second time, in vain.
  platform::disarm_interrupt_removal();
  temporary_.clear();
}

String ListOutput::failure_text() const {
  String reason;
  if (nothing_taken_) {
    reason = "no bytes were written";
  } else if (broken_pipe()) {
    // Windows and Wine name it differently; the C runtime's words are one.
    reason = os_code_message(platform::errno_error(EPIPE));
  } else if (failure_ && file_) {
    reason = failure_reason(*failure_, *file_).text;
  } else if (failure_) {
    reason = os_code_message(platform::as_crt_errno(*failure_));
  }
  if (!file_) return "write error: " + reason;
  return "cannot write '" + escape_for_message(*file_) + "': " + reason;
}

bool ListOutput::broken_pipe() const {
  return failure_ && is_broken_pipe(*failure_);
}

bool ListOutput::file_untouched() const {
  return (mode_ == Mode::replace || mode_ == Mode::copy_in) && !touched_;
}

bool ListOutput::fail(platform::OsCode code) {
  if (!failure_) failure_ = code;
  return false;
}

void ListOutput::note_identity(int32 descriptor) {
  if (const std::optional<FileIdentity> identity = identity_of_open(descriptor)) {
    identities_.push_back(*identity);
  }
}
