// Contained runs: the way back from a failure inside one is a jump from the vectored handler
// (or the abort signal) to the landing of the innermost run. GCC's own setjmp builtins
// restore the frame and stack pointers and nothing else: no unwinding through the frames
// left behind, which belong to code that is not to be trusted any more.

#include <signal.h>

#include "platform/contain.h"
#include "platform/result.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

constexpr LONG kMaxDepth = 8;
void* landings[kMaxDepth][5];
volatile LONG depth = 0;

void on_abort(int) {
  win32::escape_contained_run();
}

}  // namespace

namespace win32 {

[[gnu::noinline]] void escape_contained_run() {
  const LONG level = depth;
  if (level > 0) __builtin_longjmp(landings[level - 1], 1);
}

}  // namespace win32

bool run_contained(ContainedCall call, void* data, bool /*quiet*/) {
  // The symbol handler prints nothing of its own here, so standard error stays as it is.
  if (!win32::crash_handler_installed())
    misuse_fault("a contained run before the crash handler is installed");
  const LONG level = depth;
  if (level >= kMaxDepth) return false;
  using AbortHandler = void (*)(int);
  AbortHandler abort_before = level == 0 ? signal(SIGABRT, on_abort) : nullptr;
  bool completed = true;
  if (__builtin_setjmp(landings[level]) == 0) {
    depth = level + 1;
    call(data);
  } else {
    completed = false;
  }
  depth = level;
  if (level == 0) signal(SIGABRT, abort_before);
  return completed;
}

}  // namespace platform
