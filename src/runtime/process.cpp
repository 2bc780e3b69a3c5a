#include "runtime/process.h"

#include <exception>
#include <memory>
#include <new>

#include "io/standard_streams.h"
#include "main/checksum_run.h"
#include "platform/process.h"
#include "runtime/at_exit.h"
#include "runtime/direct_report.h"
#include "runtime/failure_report.h"

namespace {

constexpr uint32 kUtf8CodePage = 65001;
// A pipe whose reader has gone: Windows says "being closed" (232), and Wine "not connected"
// (233). A broken pipe (109) never gets this far: the write drops it silently.
constexpr uint32 kErrorNoData = 232;
constexpr uint32 kErrorPipeNotConnected = 233;

struct SavedConsoleCodePages {
  uint32 input = 0;
  uint32 output = 0;
};

void switch_console_code_pages() {
  if (!platform::utf8_code_page_valid()) return;
  auto saved = std::make_shared<SavedConsoleCodePages>();
  saved->input = platform::console_input_code_page();
  if (platform::set_console_input_code_page(kUtf8CodePage)) {
    at_exit(
        [saved](int32, const Exception*) { platform::set_console_input_code_page(saved->input); });
  }
  saved->output = platform::console_output_code_page();
  if (platform::set_console_output_code_page(kUtf8CodePage)) {
    at_exit([saved](int32, const Exception*) {
      platform::set_console_output_code_page(saved->output);
    });
  }
}

void write_failure_report(const Exception& error) {
  standard_error().write(Slice::of("Unhandled exception: "));
  write_error_report(error, standard_error());
}

bool reader_has_gone(const IO::Error& error) {
  return error.os_error && error.os_error->numbering == OsError::Numbering::Windows &&
         (error.os_error->code == kErrorNoData || error.os_error->code == kErrorPipeNotConnected);
}

}  // namespace

const String& argument_at(const ArgumentList& arguments, int32 index) {
  if (index < 0 || static_cast<size_t>(index) >= arguments.size())
    raise(IndexError("Index out of bounds"));
  return arguments[static_cast<size_t>(index)];
}

ArgumentList start_up(int32 argument_count, char** arguments) {
  switch_console_code_pages();
  StandardStreams& streams = standard_streams();
  streams.output = open_standard_stream(1);
  streams.error = open_standard_stream(2);
  const int32 element_count = argument_count - 1;
  if (element_count < 0) {
    raise(ArgumentError("Negative array size: " + std::to_string(element_count)));
  }
  ArgumentList list;
  list.reserve(static_cast<size_t>(element_count));
  for (int32 i = 1; i < argument_count; ++i) list.emplace_back(arguments[i]);
  return list;
}

int32 process_main(int32 argument_count, char** arguments) {
  platform::prepare_process();
  int32 status = 0;
  std::exception_ptr escaped;  // keeps the caught error alive until the frame is done
  std::unique_ptr<Exception> foreign;
  const Exception* error = nullptr;
  try {
    const ArgumentList argument_list = start_up(argument_count, arguments);
    ChecksumRun(argument_list, standard_output(), standard_error()).run();
  } catch (const Exception& e) {
    escaped = std::current_exception();
    error = &e;
    status = 1;
  } catch (const std::exception& e) {
    // A failure of the C++ library itself (out of memory, say) is reported like our own.
    foreign = std::make_unique<RuntimeError>(e.what());
    error = foreign.get();
    status = 1;
  }

  try {
    status = run_exit_handlers(status, error);
    if (!standard_streams().output || !standard_streams().error) {
      // Start-up failed before the streams existed: only the direct path is left.
      if (error != nullptr) report_direct("Unhandled exception", *error);
      return status;
    }
    if (error != nullptr) write_failure_report(*error);
    // The result line may still sit in standard output's buffer. If it cannot be written,
    // the run did not deliver and must not end with 0; only a reader that has gone away
    // is no failure of ours.
    try {
      standard_output().flush();
    } catch (const IO::Error& e) {
      if (!reader_has_gone(e)) {
        write_failure_report(e);
        status = 1;
      }
    }
    try {
      standard_error().flush();
    } catch (const IO::Error&) {
      // Nowhere left to report a failure of standard error itself.
    }
  } catch (const Exception& e) {
    report_direct("Unhandled exception", e);
    return 1;
  }
  return status;
}
