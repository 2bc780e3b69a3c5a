#pragma once

#include <optional>
#include <vector>

#include "base/types.h"
#include "errors/slice.h"
#include "jobs/one_read.h"
#include "platform/result.h"

// Lines are handed to the output in blocks of about this size: one write per block, not
// per line.
inline constexpr size_t kListBlock = 64 * 1024;

// The list's destination: standard output, or FILE (-o).
//
// FILE is replaced only by the whole list of a run that ends well, as sort -o leaves its
// output alone until it has all of it. The list is written to a temporary file beside the
// file it replaces (the walk's fixed pattern, jobs/walk.h, which no walk lists), given that
// file's permissions and owner, put onto the disk and renamed over it; any other end removes
// the temporary file and leaves FILE as it was (an interrupt, a crash or a terminate too,
// through platform/interrupt.h). A link is followed: the file it leads to is replaced and
// the link stays. A file with more than one name (hard links) keeps them all: the whole list
// is copied into it in place at the end, instead of being renamed over one of its names.
// A device, FIFO or socket is written into as it goes, as a shell's > does.
//
// Nothing here raises for a failure to write: it is told by the result and by
// failure_text(), and the run ends there.
class ListOutput {
 public:
  ListOutput() = default;
  // An unfinished list is abandoned.
  ~ListOutput();
  ListOutput(const ListOutput&) = delete;
  ListOutput& operator=(const ListOutput&) = delete;

  // Gets ready to write the list to file, or to standard output when none is given: false
  // when it cannot be written there, found before anything is listed.
  bool open(const std::optional<String>& file);

  // Writes bytes of the list; false when they could not be written.
  bool write(Slice bytes);

  // The list is whole and the run ends well: FILE takes it. False when it could not.
  bool finish();
  // Any other end: FILE stays as it was, the temporary file goes.
  void abandon();

  // The files the walk must not list: the temporary file, and the one FILE names.
  const std::vector<FileIdentity>& identities() const { return identities_; }

  // What failed, in one line without the program's name: "write error: REASON" for
  // standard output, "cannot write 'FILE': REASON" for FILE.
  String failure_text() const;
  // Whether writing (or getting ready to write) has failed.
  bool failed() const { return failure_.has_value() || nothing_taken_; }
  // Whether what failed was a write to a pipe (or FIFO) whose reader has gone.
  bool broken_pipe() const;
  // Whether FILE is as it was before the run: true until it is renamed over or written into
  // (never for a device, FIFO or socket, which is written into as the list goes).
  bool file_untouched() const;
  // FILE as given.
  const std::optional<String>& file() const { return file_; }

 private:
  enum class Mode : uint8 {
    standard_output,
    replace,     // a temporary file renamed over FILE's name
    copy_in,     // a temporary file copied into FILE at the end (hard links)
    write_into,  // FILE itself, a device, FIFO or socket
  };

  // A descriptor of ours, closed when it goes (its errors discarded).
  class Descriptor {
   public:
    Descriptor() = default;
    ~Descriptor() { (void)close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void take(int32 number) {
      (void)close();
      number_ = number;
    }
    int32 number() const { return number_; }
    bool open() const { return number_ >= 0; }
    platform::Result<void> close();

   private:
    int32 number_ = -1;
  };

  bool open_file(const String& file);
  bool make_temporary(const String& folder);
  bool write_to(int32 descriptor, Slice bytes);
  bool rename_into_place();
  bool copy_into_place();
  // Copies the whole list, open as source, into FILE from its start; size: its bytes.
  bool copy_list_from(int32 source, int64& size);
  // Notes the failure and gives false.
  bool fail(platform::OsCode code);
  // The same, the list abandoned first.
  bool give_up(platform::OsCode code);
  void note_identity(int32 descriptor);

  Mode mode_ = Mode::standard_output;
  std::optional<String> file_;
  String target_;  // the name written: FILE, or where its links lead
  String folder_;  // target_'s folder, with its separator; empty for the working folder
  String temporary_;
  Descriptor temporary_file_;
  Descriptor target_file_;  // FILE opened for writing, where it exists
  std::vector<FileIdentity> identities_;
  std::optional<platform::OsCode> failure_;
  bool nothing_taken_ = false;  // a write took no byte, without a code
  bool touched_ = false;
  bool finished_ = false;
};
