#include <atomic>

#include "base/utf.h"
#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/win32/win32_internal.h"

namespace platform {

namespace {

// The console as found. Written on the main thread before the change each entry undoes;
// read by the control handler, which Windows runs on a thread of its own.
struct SavedConsole {
  std::atomic<bool> input_noted{false};
  UINT input_code_page = 0;
  std::atomic<bool> output_noted{false};
  UINT output_code_page = 0;
  static constexpr int kModes = 2;  // standard output and standard error
  HANDLE mode_handles[kModes] = {};
  DWORD modes[kModes] = {};
  std::atomic<int> modes_noted{0};
};
SavedConsole saved;

std::atomic<bool> armed{false};
std::atomic<bool> under_way{false};
HANDLE erase_handle = nullptr;
char erase_bytes[kInterruptEraseMax];
DWORD erase_size = 0;

// The file to remove on the way out, as the wide path DeleteFileW takes: whoever takes it
// first removes it, once.
std::atomic<bool> removal_armed{false};
constexpr size_t kLongestPath = 32767;
wchar_t removal_path[kLongestPath + 1];

void remove_armed() {
  // Our own handle to it shares deletion: the name goes now, the file with the last handle.
  if (removal_armed.exchange(false)) DeleteFileW(removal_path);
}

// Whoever takes the armed bytes first writes them: the control handler's thread or a crash
// report, never both.
void write_erase() {
  if (!armed.exchange(false)) return;
  DWORD done = 0;
  while (done < erase_size) {
    DWORD written = 0;
    if (!WriteFile(erase_handle, erase_bytes + done, erase_size - done, &written, nullptr) ||
        written == 0)
      break;
    done += written;
  }
}

BOOL WINAPI on_console_control(DWORD) {
  under_way = true;
  write_erase();
  remove_armed();
  // Modes first, then code pages: the reverse of the order they were changed in.
  for (int i = saved.modes_noted.load() - 1; i >= 0; --i) {
    SetConsoleMode(saved.mode_handles[i], saved.modes[i]);
  }
  if (saved.output_noted) SetConsoleOutputCP(saved.output_code_page);
  if (saved.input_noted) SetConsoleCP(saved.input_code_page);
  // Not handled: the next handler, in the end the system's own, ends the process as the
  // event always does.
  return FALSE;
}

}  // namespace

namespace win32 {

void note_input_code_page_before_change() {
  if (saved.input_noted) return;
  saved.input_code_page = GetConsoleCP();
  saved.input_noted = true;
}

void note_output_code_page_before_change() {
  if (saved.output_noted) return;
  saved.output_code_page = GetConsoleOutputCP();
  saved.output_noted = true;
}

void note_console_mode_before_change(HANDLE console) {
  const int noted = saved.modes_noted.load();
  for (int i = 0; i < noted; ++i) {
    if (saved.mode_handles[i] == console) return;
  }
  DWORD mode = 0;
  if (noted == SavedConsole::kModes || !GetConsoleMode(console, &mode)) return;
  saved.mode_handles[noted] = console;
  saved.modes[noted] = mode;
  saved.modes_noted = noted + 1;
}

}  // namespace win32

void install_interrupt_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetConsoleCtrlHandler(on_console_control, TRUE);
}

void arm_interrupt_erase(Handle handle, const char* bytes, int32 size) noexcept {
  armed = false;
  if (size < 0 || size > kInterruptEraseMax) return;
  for (int32 i = 0; i < size; ++i) erase_bytes[i] = bytes[i];
  erase_size = static_cast<DWORD>(size);
  erase_handle = reinterpret_cast<HANDLE>(handle);
  armed = true;
}

void disarm_interrupt_erase() noexcept {
  armed = false;
}

void erase_armed_line() noexcept {
  write_erase();
}

bool arm_interrupt_removal(const String& path) {
  removal_armed = false;
  const std::u16string wide = utf8_to_utf16(path);
  if (wide.size() > kLongestPath || wide.find(u'\0') != std::u16string::npos) return false;
  for (size_t i = 0; i < wide.size(); ++i) removal_path[i] = static_cast<wchar_t>(wide[i]);
  removal_path[wide.size()] = L'\0';
  removal_armed = true;
  return true;
}

void disarm_interrupt_removal() noexcept {
  removal_armed = false;
}

void remove_armed_file() noexcept {
  remove_armed();
}

void end_by_broken_pipe() noexcept {
  // Windows has no signal for it: the write's failure is the whole story.
}

bool interrupt_under_way() noexcept {
  return under_way;
}

}  // namespace platform
