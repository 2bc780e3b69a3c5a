#pragma once

// Shared between the POSIX platform files; never included above the platform layer.

#include "base/types.h"
#include "platform/result.h"

namespace platform::posix {

// Whether install_crash_handler has run (crash_posix.cpp): contained runs depend on it.
bool crash_handler_installed();

// True for a standard descriptor (0, 1, 2) that was missing at start and now rests on a
// placeholder: it keeps its number taken, but counts as having no handle.
bool is_parked(int descriptor);
// True when an opened file is one of those placeholders, reached again through a name such
// as /dev/stdin or /proc/self/fd/0: what it would give is no content of any file.
bool is_parked_file(uint64 device, uint64 index);

// Whether a write to a pipe without a reader would have ended the process by SIGPIPE as it
// was started: the signal neither ignored nor blocked then (process_posix.cpp). The process
// ignores it from its start on, to see such a write fail instead.
bool broken_pipe_signal_at_start();

// The code tables (errors_posix.cpp). The Windows error code that the same failure would
// give on Windows.
WinError winerror_from_errno(int error);
// The same for a failed read. Windows reports the end of a pipe as a failed read (109),
// which the caller takes for the end of input; POSIX reports that end as a read of no bytes,
// so EPIPE from a read is a driver's failure and must not read as an end. A read refused by
// permissions (a file system, a security module) is no descriptor opened without read
// access, which is what Windows' code 5 on a read means.
WinError winerror_from_read_errno(int error);
// Whether Windows' C runtime has an errno value for the same failure; for a failure inside
// the C runtime, the value it would report, kept in this build's numbering: the value itself,
// or EIO for one that runtime lacks.
bool windows_has_errno(int error);
// The Windows English text of a code this half makes, so that messages read the same on
// both builds; null for any other code.
const char* windows_text(WinError code);
int32 windows_errno(int error);

// Contained runs (contain_posix.cpp; run_contained itself is in platform/contain.h). Leaves
// the innermost contained run at once, as if it had failed; returns when none is running.
// For signal handlers and the exit hook.
void escape_contained_run();
// The crash handler is running on the alternate signal stack: contained runs stay on it,
// since a signal during a run on another stack would be delivered over the handler's own
// frames.
void note_crash_stack_in_use();
// Makes exit() inside a contained run leave the run instead of the process, through a hook
// among the exit handlers, which run last registered first. It goes in when the crash
// handlers are installed, and once more at the first contained run outside a crash, to come
// before those registered since (the crypto library's clean-up, say). Each moment puts it in
// once.
enum class ExitHookMoment { CrashHandlersInstalled, FirstContainedRun };
void keep_exit_inside_runs(ExitHookMoment moment);

}  // namespace platform::posix
