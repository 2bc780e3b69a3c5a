#include "frame/exit_handlers.h"

#include "debug/direct_report.h"

int32 run_exit_handlers(int32 status, const Exception* error) {
  ExitHandler handler;
  // Each is taken off before the call, so a handler runs at most once, and one registered
  // while the handlers run is taken next.
  while (take_exit_handler(handler)) {
    try {
      handler(status, error);
    } catch (...) {
      // Out of memory, say, is a failure all the same, told in the library's words.
      const CaughtFailure failure = caught_failure();
      const char* foreign = failure.foreign_text != nullptr ? failure.foreign_text : "";
      write_direct("Error running at_exit handler: %s\n",
                   {failure.error != nullptr && failure.error->message()
                        ? DirectArg(*failure.error->message())
                        : DirectArg(foreign)});
      if (status == 0) status = 1;
    }
  }
  return status;
}
