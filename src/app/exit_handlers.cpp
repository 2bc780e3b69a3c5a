#include "app/exit_handlers.h"

#include "debug/direct_report.h"

int32 run_exit_handlers(int32 status, const Exception* error) {
  ExitHandler handler;
  // Each is taken off before the call, so a handler runs at most once, and one registered
  // while the handlers run is taken next.
  while (take_exit_handler(handler)) {
    try {
      handler(status, error);
    } catch (const Exception& failure) {
      write_direct("Error running at_exit handler: %s\n",
                   {failure.message() ? DirectArg(*failure.message()) : DirectArg("")});
      if (status == 0) status = 1;
    } catch (const std::exception& failure) {
      // Out of memory, say: a failure all the same, told in the library's words.
      write_direct("Error running at_exit handler: %s\n", {DirectArg(failure.what())});
      if (status == 0) status = 1;
    } catch (...) {
      write_direct("Error running at_exit handler: \n");
      if (status == 0) status = 1;
    }
  }
  return status;
}
