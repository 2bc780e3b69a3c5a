#pragma once

// Shared between the Windows platform files; never included above the platform layer.

namespace platform::win32 {

// Leaves the innermost contained run at once, as if it had failed; returns when none is
// running. For the crash handler, which meets a failure inside a run first.
void escape_contained_run();

}  // namespace platform::win32
