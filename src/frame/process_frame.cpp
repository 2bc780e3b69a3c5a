#include "frame/process_frame.h"

#include <exception>
#include <memory>
#include <new>

#include "debug/debug_support.h"
#include "debug/direct_report.h"
#include "debug/failure_report.h"
#include "debug/frame_lines.h"
#include "frame/exit_handlers.h"
#include "io/standard_streams.h"
#include "platform/console.h"
#include "platform/crash.h"
#include "platform/error_codes.h"
#include "platform/interrupt.h"
#include "platform/process.h"

namespace {

constexpr uint32 kUtf8CodePage = 65001;

struct SavedConsoleCodePages {
  uint32 input = 0;
  uint32 output = 0;
};

void switch_console_code_pages() {
  if (!platform::utf8_code_page_valid()) return;
  auto saved = std::make_shared<SavedConsoleCodePages>();
  saved->input = platform::console_input_code_page();
  // A console that keeps its code page is left as it is: its output still goes out, only
  // in the console's own encoding.
  if (platform::set_console_input_code_page(kUtf8CodePage).ok()) {
    at_exit([saved](int32, const std::exception*) {
      // At exit nothing is left to do about a console that refuses its old page back.
      static_cast<void>(platform::set_console_input_code_page(saved->input));
    });
  }
  saved->output = platform::console_output_code_page();
  if (platform::set_console_output_code_page(kUtf8CodePage).ok()) {
    at_exit([saved](int32, const std::exception*) {
      static_cast<void>(platform::set_console_output_code_page(saved->output));
    });
  }
}

void write_failure_report(const Exception& error) {
  // What needs memory is made before the first byte goes out, so that running out of it
  // leaves no half-written report behind for the direct line that replaces it.
  if (error.call_stack) frame_lines(*error.call_stack);
  standard_error().write(Slice::of("Unhandled exception: "));
  write_error_report(error, standard_error());
}

// The report's first line on the direct path, which needs no memory: what is left when the
// stream path cannot even format the report.
void write_direct_first_line(const Exception& error) {
  write_direct("Unhandled exception: %s (%s)\n",
               {error.message() ? DirectArg(*error.message()) : DirectArg(""),
                DirectArg(error.kind_name())});
}

// The text a failure is reported with when it is told as a RuntimeError: a failure of the C++
// library itself (out of memory, say) is reported like our own, with the library's text.
const char* failure_text(const CaughtFailure& failure) {
  if (failure.error != nullptr) return failure.error->what();
  return failure.foreign_text != nullptr ? failure.foreign_text : "unknown exception";
}

// Ends the process from std::terminate, which a throw out of a destructor or a noexcept
// function reaches: a direct first line and status 1 rather than the C++ runtime's own
// words and an abort. The failure that led here, if one did, is still the one being handled.
[[noreturn]] void on_terminate() noexcept {
  platform::remove_armed_file();
  const char* text = std::current_exception() ? failure_text(caught_failure()) : "terminate called";
  write_direct("Unhandled exception: %s (RuntimeError)\n", {DirectArg(text)});
  platform::exit_now(1);
}

// A pipe whose reader has gone. A broken pipe never gets this far: the write drops it
// silently.
bool reader_has_gone(const IO::Error& error) {
  return error.os_code &&
         platform::condition_of(*error.os_code) == platform::OsCondition::pipe_closing;
}

}  // namespace

const String& argument_at(const ArgumentList& arguments, int32 index) {
  if (index < 0 || static_cast<size_t>(index) >= arguments.size())
    raise(IndexError("Index out of bounds"));
  return arguments[static_cast<size_t>(index)];
}

ArgumentList start_up(int32 argument_count, char** arguments) {
  // First: every later step may raise or run contained, and the debug layer's reporters and
  // hooks are what catch and tell it.
  install_debug_support();
  // Before anything is changed: Ctrl-C and the like must leave neither the console's code
  // pages and modes as the process set them nor a status line behind.
  platform::install_interrupt_handlers();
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

namespace {

// What must be in place before anything else runs: the end of a failure that nothing can
// catch, and the crash watch.
void prepare_frame() {
  std::set_terminate(on_terminate);
  platform::prepare_process();
  platform::start_crash_watchdog();
}

// The result line may still sit in standard output's buffer. If it cannot be written, the
// run did not deliver and must not end with 0; only a reader that has gone away is no
// failure of ours. Gives the status to end with.
int32 flush_standard_streams(int32 status) {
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
  return status;
}

// Steps 2 to 5 of the frame, given the run's status and the error that escaped it (or none).
// Called from inside the handler that caught the error, so the error lives as long as these
// steps need it; no pointer to it outlasts that handler.
int32 finish_run(int32 status, const Exception* error, const char* bare_foreign) {
  // A file still armed for removal was never finished: it goes however the run ended.
  platform::remove_armed_file();
  try {
    status = run_exit_handlers(status, error);
    if (bare_foreign != nullptr) {
      write_direct("Unhandled exception: %s (RuntimeError)\n", {DirectArg(bare_foreign)});
      return status;
    }
    if (!standard_streams().output || !standard_streams().error) {
      // Start-up failed before the streams existed: only the direct path is left.
      if (error != nullptr) report_direct("Unhandled exception", *error);
      return status;
    }
    if (error != nullptr) write_failure_report(*error);
    return flush_standard_streams(status);
  } catch (...) {
    const CaughtFailure failure = caught_failure();
    if (failure.error != nullptr) {
      report_direct("Unhandled exception", *failure.error);
    } else if (error != nullptr) {
      // Out of memory (or another failure of the C++ library) while reporting: the stream
      // path cannot format the report, so its first line goes out on the direct path.
      write_direct_first_line(*error);
    } else {
      write_direct("Unhandled exception: %s (RuntimeError)\n", {DirectArg(failure_text(failure))});
    }
    return 1;
  }
}

// A failure of the C++ library that escaped the run, as a RuntimeError with its text; when not
// even that can be made, the text goes out on its own.
int32 finish_foreign_run(const char* text) {
  std::unique_ptr<Exception> foreign;
  const char* bare_foreign = nullptr;
  try {
    foreign = std::make_unique<RuntimeError>(text);
  } catch (...) {
    bare_foreign = text;
  }
  return finish_run(1, foreign.get(), bare_foreign);
}

}  // namespace

int32 process_main(int32 argument_count, char** arguments, Job job) {
  prepare_frame();
  int32 status = 0;
  try {
    const ArgumentList argument_list = start_up(argument_count, arguments);
    status = job(argument_list);
  } catch (...) {
    const CaughtFailure failure = caught_failure();
    if (failure.error != nullptr) return finish_run(1, failure.error, nullptr);
    return finish_foreign_run(failure_text(failure));
  }
  return finish_run(status, nullptr, nullptr);
}
