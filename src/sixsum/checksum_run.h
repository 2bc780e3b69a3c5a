#pragma once

#include "digest/digest.h"
#include "digest/fingerprint.h"
#include "errors/errors.h"
#include "frame/process_frame.h"
#include "io/file_descriptor.h"
#include "sixsum/pass_status.h"

// What one pass saw of its file: the file as it stood when opened and once read to its
// end, how many bytes it gave and a fingerprint of them.
struct PassRecord {
  platform::FileFacts opened;
  platform::FileFacts read;
  int64 bytes_read = 0;
  ContentFingerprint::Value content;
};

// A pass fingerprints what it reads only where another pass will be held against it; a
// check that reads a file once has nothing to compare the fingerprint with.
enum class Fingerprinting : uint8 { on, off };

// A file that did not stay one content across the passes: a kind of its own, so that the
// checker can tell a changed file (FAILED) from one it could not read. Reports print it under
// IO::Error's name, as they always have, since scripts read that report line.
SIXSUM_ERROR_KIND(ContentChangedError, IO::Error, "IO::Error");

// What a pass may read. The checksum run reads whatever its argument names, typed input and
// devices included; a list's names come from elsewhere, and one naming a FIFO or an endless
// device must not make its checker wait or read for ever.
enum class Inputs : uint8 {
  any,
  files,  // files and block devices; anything else raises FileNotRegularError before a read
};

// Feeds an engine the whole file at path, closing the file on every way out. Each read
// advances the progress status, when there is one. It raises ContentChangedError "File changed
// between passes (<escaped path>)" before any read when the path names a pipe, FIFO or socket,
// which cannot give its bytes six times. Given the first pass's record, it raises the same error as
// soon as the file opened is not the one the first pass read, before any read, and as soon as it
// has given more bytes than the first pass did, so that a path that now names an endless device
// does not read forever.
PassRecord update_from_file(Digest& engine, const String& path, Progress* progress = nullptr,
                            const PassRecord* first = nullptr,
                            Fingerprinting fingerprinting = Fingerprinting::on,
                            Inputs inputs = Inputs::any);

// Raises the same error unless a later pass read the same file as the first pass, both
// unchanged while they read it, and the same bytes: as many, with the same fingerprint. For
// typed console input that means the same typing every time.
void check_same_file(const PassRecord& first, const PassRecord& later, const String& path);

// The tool's job: six checksums of the file named by the first argument, each in its own
// pass, written to standard output as one line with no line end:
//   adler32 crc32 md5 sha1 sha256 sha512 path
// A long run on a terminal shows a status line on standard error while it goes.
class ChecksumRun {
 public:
  ChecksumRun(const ArgumentList& argument_list, IO::FileDescriptor& standard_output,
              IO::FileDescriptor& standard_error)
      : argument_list_(argument_list),
        standard_output_(standard_output),
        standard_error_(standard_error) {}
  void run();

 private:
  const ArgumentList& argument_list_;
  IO::FileDescriptor& standard_output_;
  IO::FileDescriptor& standard_error_;
};

// The tool's job for the process frame: the checksum run on standard output. Every failure
// escapes as an error; it returns 0.
int32 run_checksums(const ArgumentList& argument_list);
