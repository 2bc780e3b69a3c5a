#include "frame/program.h"
#include "platform/process.h"

// The C runtime's wide-character console entry: the arguments arrive as UTF-16 and go on as
// UTF-8.
int wmain(int argc, wchar_t** argv) {
  char** arguments = platform::utf8_arguments(argc, argv);
  const int status = process_main(argc, arguments, program_job);
  platform::free_utf8_arguments(argc, arguments);
  return status;
}
