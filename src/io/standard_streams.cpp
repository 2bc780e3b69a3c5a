#include "io/standard_streams.h"

#include "base/at_exit.h"
#include "platform/console.h"
#include "platform/files.h"

std::unique_ptr<IO::FileDescriptor> open_standard_stream(int32 descriptor) {
  bool console = false;
  bool virtual_terminal = false;
  if (const std::optional<platform::Handle> found = platform::usable_handle(descriptor)) {
    const platform::Handle handle = *found;
    // Our streams write to the handle itself, past the C runtime's translation: the mode
    // matters only to what the C runtime writes, so a refused change is ignored.
    static_cast<void>(platform::set_binary_mode(descriptor));
    const platform::Result<uint32> current = platform::get_console_mode(handle);
    if (current.ok()) {
      const uint32 mode = current.value();
      console = true;
      virtual_terminal = (mode & platform::console_mode::kVirtualTerminalProcessing) != 0;
      // Escape sequences written to the console are interpreted while the tool runs; the
      // previous mode comes back at exit.
      if (platform::set_console_mode(handle,
                                     mode | platform::console_mode::kVirtualTerminalProcessing)
              .ok()) {
        virtual_terminal = true;
        at_exit([handle, mode](int32, const std::exception*) {
          // At exit nothing is left to do about a console that refuses its old mode back.
          static_cast<void>(platform::set_console_mode(handle, mode));
        });
      }
    }
  }
  IO::StreamOptions options;
  // These streams live as long as the process and are never closed by it.
  options.owns_descriptor = false;
  options.write_mode = console ? IO::WriteMode::sync : IO::WriteMode::flush_on_newline;
  options.virtual_terminal = console && virtual_terminal;
  auto stream = std::make_unique<IO::FileDescriptor>(descriptor, options);
  return stream;
}

StandardStreams& standard_streams() {
  static StandardStreams streams;
  return streams;
}

IO::FileDescriptor& standard_output() {
  return *standard_streams().output;
}
IO::FileDescriptor& standard_error() {
  return *standard_streams().error;
}
