#pragma once

// What an interrupt — Ctrl-C, Ctrl-Break, the terminal hung up or closed, a request to
// end — must take back before the process ends the way it would have ended anyway.

#include "base/types.h"
#include "platform/files.h"

namespace platform {

// Installs the handlers, once per process: for SIGINT, SIGTERM, SIGHUP and SIGQUIT on POSIX
// (a signal that was ignored at start stays ignored), a console control handler on Windows.
// Each does its part and then lets the interrupt end the process as it would have without
// it: on POSIX the signal's default action (a shell shows status 128 + its number), on
// Windows the default console handler (as Ctrl-C does). The Windows handler also puts back
// the console code pages and modes the process changed.
void install_interrupt_handlers();

// The most bytes arm_interrupt_erase keeps.
constexpr int32 kInterruptEraseMax = 32;

// While a transient line is on a terminal: the bytes that take it away, written to handle
// by the handler should an interrupt come. Longer byte strings are refused (not armed).
void arm_interrupt_erase(Handle handle, const char* bytes, int32 size) noexcept;
void disarm_interrupt_erase() noexcept;

// Writes the armed bytes now, at most once, and disarms them: for a crash or
// invalid-parameter report, which must not start on a half-drawn line. Async-signal-safe:
// no allocation, no lock, only the plain write calls.
void erase_armed_line() noexcept;

// While a file is being made that must not outlast the process unless finished (a list
// written beside its final name): its path, removed by the handler before the interrupt
// ends the process, by a crash, invalid-parameter or terminate report, and by the frame at
// the end of a run that left it armed. Refused (false, not armed) for a path longer than any
// the system opens.
bool arm_interrupt_removal(const String& path);
void disarm_interrupt_removal() noexcept;

// Removes the armed file now, at most once, and disarms it: for the crash, invalid-parameter
// and terminate reports, which end the process without an interrupt. Async-signal-safe: no
// allocation, no lock, only the plain removal call.
void remove_armed_file() noexcept;

// Ends the process as a write to a pipe without a reader ends a program that leaves the
// system's default in place: on POSIX by SIGPIPE with its default action (a shell shows
// status 141), the armed line erased and the armed file removed first. Returns, doing
// nothing, where that does not apply: on Windows, which has no such signal, and when SIGPIPE
// was ignored by whoever started the process (nohup, a shell's trap), as a peer would then
// see a failed write; the caller reports the write as failed.
void end_by_broken_pipe() noexcept;

// True once an interrupt has been handled and the process is on its way out: nothing more
// may be drawn (on Windows the handler runs on a thread of its own, beside the run).
bool interrupt_under_way() noexcept;

}  // namespace platform
