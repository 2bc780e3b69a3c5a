#pragma once

#include "base/types.h"
#include "io/file_descriptor.h"

// What the status line tells at one moment of a run.
struct StatusFigures {
  int32 pass;               // 1 to passes
  int32 passes;             // how many passes the run makes in all
  const char* algorithm;    // the name people know the checksum by: "SHA-256"
  int64 done;               // bytes read in this pass so far
  int64 size;               // the file's size in bytes, or -1 when it has none
  int64 pass_milliseconds;  // time spent in this pass so far
  int64 run_milliseconds;   // time since the run began
};

// The status line for these figures, plain text without control characters:
//   pass 3/6 MD5  1.2 GiB / 4.0 GiB  30%  409.6 MiB/s  0:17 left
//   pass 1/6 Adler-32  12.0 MiB  3.2 MiB/s            (a file without a size)
String format_status_line(const StatusFigures& figures);

// A status line for long runs, drawn on the terminal of standard error and redrawn in place.
//
// It is only ever drawn on a console that interprets escape sequences, so a redirected
// standard error carries exactly the bytes it would carry without it. Nothing is drawn until
// the run has lasted more than a second, and then at most every 100 ms. Before any other
// byte reaches either standard stream, and when the object goes, the line is erased (carriage
// return and erase-line), so the terminal ends up as if it had never been there.
//
// The clock is read once per advance() (one per read of input) and the line is built only
// when it is due. A failure to draw or erase switches the status off for the rest of the run
// instead of failing it.
class Progress final : public IO::TransientLine {
 public:
  using Clock = int64 (*)();
  static constexpr int64 kQuietMilliseconds = 1000;
  static constexpr int64 kRedrawMilliseconds = 100;

  // terminal: where the line is drawn. other: the other standard stream, whose writes must
  // not land on the line either.
  Progress(IO::FileDescriptor& terminal, IO::FileDescriptor& other, int32 passes, Clock clock);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // False when there is nothing to draw on (or drawing failed): the run need not report.
  bool active() const { return active_; }

  // A pass begins; its file's size is not known yet.
  void begin_pass(int32 pass, const char* algorithm);
  // The size of the file this pass reads, or -1 when it has none.
  void set_size(int64 size) { size_ = size; }

  // count more bytes of this pass have been read.
  void advance(int32 count) {
    if (!active_) return;
    done_ += count;
    const int64 now = clock_();
    if (now >= due_) redraw(now);
  }

  void erase() noexcept override;

 private:
  void redraw(int64 now);
  // Writes straight to the terminal; on failure the status goes off for good.
  void write_to_terminal(Slice text) noexcept;

  IO::FileDescriptor& terminal_;
  IO::FileDescriptor& other_;
  const int32 passes_;
  const Clock clock_;
  bool active_ = false;
  bool shown_ = false;
  int64 run_start_ = 0;
  int64 due_ = 0;
  int32 pass_ = 0;
  const char* algorithm_ = "";
  int64 pass_start_ = 0;
  int64 done_ = 0;
  int64 size_ = -1;
};
