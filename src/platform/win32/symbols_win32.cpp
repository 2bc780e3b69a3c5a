// Stack walks and symbols through dbghelp, the platform's symbol handler.

#include <vector>

#include "base/utf.h"
#include "platform/error_codes.h"
#include "platform/symbols.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// SYMOPT_UNDNAME | SYMOPT_LOAD_LINES | SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_NO_PROMPTS
constexpr DWORD kSymbolOptions = 0x80212;
constexpr DWORD kShortModulePath = 256;
constexpr DWORD kLongModulePath = 32767;
constexpr ULONG kMaxSymbolName = 2000;

// The record sizes the symbol handler is told, as its x64 interface defines them.
static_assert(sizeof(SYMBOL_INFOW) == 88);
static_assert(sizeof(IMAGEHLP_LINEW64) == 40);
static_assert(sizeof(IMAGEHLP_MODULEW64) == 3264);

String utf8_of(const wchar_t* units) {
  return utf16_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(units)));
}

// Walks from context (a copy: StackWalk64 changes it as it goes), one frame at a time.
//
// A caller's frame holds the return address, which may already belong to the next source
// line, or to the next function when the call was the function's last instruction (a call
// that never returns); so each is recorded as its call site, one byte before. A context
// taken at a fault holds the exact instruction, which stays as it is.
void walk(CONTEXT context, bool exact_first, FrameVisitor visit, void* data) {
  STACKFRAME64 frame = {};
  frame.AddrPC.Offset = context.Rip;
  frame.AddrPC.Mode = AddrModeFlat;
  frame.AddrFrame.Offset = context.Rbp;
  frame.AddrFrame.Mode = AddrModeFlat;
  frame.AddrStack.Offset = context.Rsp;
  frame.AddrStack.Mode = AddrModeFlat;
  const HANDLE process = GetCurrentProcess();
  const HANDLE thread = GetCurrentThread();
  while (StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, thread, &frame, &context, nullptr, nullptr,
                     nullptr, nullptr)) {
    const uint64 address = frame.AddrPC.Offset;
    visit(exact_first || address == 0 ? address : address - 1, data);
    exact_first = false;
  }
}

// The same walk from the unwind tables the compiler put into each image, for a crash whose
// symbol handler could not be started (after heap damage, say): Wine's StackWalk64 walks
// nothing without it. Each step is one RtlVirtualUnwind; a function without unwind data is
// a leaf whose return address lies at the stack pointer.
void unwind_walk(CONTEXT context, FrameVisitor visit, void* data) {
  bool exact = true;
  // A bound, so that a damaged stack that loops cannot keep the report going for ever.
  for (int32 step = 0; step < 1000000 && context.Rip != 0; ++step) {
    win32::note_crash_report_step();
    visit(exact ? context.Rip : context.Rip - 1, data);
    exact = false;
    DWORD64 image_base = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
    if (function == nullptr) {
      context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
      context.Rsp += 8;
      continue;
    }
    void* handler_data = nullptr;
    DWORD64 establisher_frame = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data,
                     &establisher_frame, nullptr);
  }
}

}  // namespace

std::vector<uint64> walk_stack() {
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_FULL;
  RtlCaptureContext(&context);
  std::vector<uint64> addresses;
  // The captured context resumes after RtlCaptureContext: a return address too.
  walk(
      context, false,
      [](uint64 address, void* data) {
        static_cast<std::vector<uint64>*>(data)->push_back(address);
      },
      &addresses);
  return addresses;
}

void walk_stack_from(const void* thread_context, FrameVisitor visit, void* data) {
  const CONTEXT& context = *static_cast<const CONTEXT*>(thread_context);
  struct Counted {
    FrameVisitor visit;
    void* data;
    int64 frames;
  } counted{visit, data, 0};
  walk(
      context, true,
      [](uint64 address, void* counted_data) {
        auto* counted = static_cast<Counted*>(counted_data);
        ++counted->frames;
        win32::note_crash_report_step();
        counted->visit(address, counted->data);
      },
      &counted);
  if (counted.frames == 0) unwind_walk(context, visit, data);
}

std::optional<String> executable_path() {
  wchar_t short_path[kShortModulePath];
  DWORD length = GetModuleFileNameW(nullptr, short_path, kShortModulePath);
  if (length == 0) return std::nullopt;
  if (length < kShortModulePath) return utf8_of(short_path);
  std::vector<wchar_t> long_path(kLongModulePath);
  length = GetModuleFileNameW(nullptr, long_path.data(), kLongModulePath);
  if (length == 0 || length >= kLongModulePath) return std::nullopt;
  return utf8_of(long_path.data());
}

std::optional<String> real_directory(const String& path) {
  const std::u16string wide = utf8_to_utf16(path);
  // Opened only to ask for its final name: no access, shared with everyone, and a
  // directory would do too.
  const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<wchar_t> final_path(kLongModulePath);
  const DWORD length = GetFinalPathNameByHandleW(handle, final_path.data(), kLongModulePath,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(handle);
  if (length == 0 || length >= kLongModulePath) return std::nullopt;
  String resolved = utf8_of(final_path.data());
  // The final name comes in its long form: \\?\C:\dir or \\?\UNC\server\share\dir.
  if (resolved.rfind("\\\\?\\UNC\\", 0) == 0) {
    resolved = "\\\\" + resolved.substr(8);
  } else if (resolved.rfind("\\\\?\\", 0) == 0) {
    resolved = resolved.substr(4);
  }
  const size_t separator = resolved.find_last_of("\\/");
  if (separator == String::npos) return std::nullopt;
  return resolved.substr(0, separator);
}

Result<void> initialize_symbols(const std::optional<String>& search_path) {
  std::u16string wide_path;
  if (search_path) wide_path = utf8_to_utf16(*search_path);
  // The options go in before the modules are loaded: Wine's dbghelp reads a module's line
  // information while it loads the module, and only when lines are asked for by then.
  SymSetOptions(SymGetOptions() | kSymbolOptions);
  if (!SymInitializeW(GetCurrentProcess(),
                      search_path ? reinterpret_cast<const wchar_t*>(wide_path.c_str()) : nullptr,
                      TRUE)) {
    const DWORD code = GetLastError();
    return windows_error(code != 0 ? WinError{code} : winerror::kIoDevice);
  }
  return {};
}

std::optional<SourceLine> source_line_at(uint64 address) {
  IMAGEHLP_LINEW64 line = {};
  line.SizeOfStruct = sizeof line;
  DWORD displacement = 0;
  if (!SymGetLineFromAddrW64(GetCurrentProcess(), address, &displacement, &line) ||
      line.FileName == nullptr)
    return std::nullopt;
  return SourceLine{utf8_of(line.FileName), static_cast<int32>(line.LineNumber)};
}

std::optional<SymbolName> symbol_at(uint64 address) {
  // SYMBOL_INFOW ends in the first unit of its name; the rest of the name follows it.
  alignas(SYMBOL_INFOW) unsigned char
      buffer[sizeof(SYMBOL_INFOW) + kMaxSymbolName * sizeof(wchar_t)] = {};
  auto* symbol = reinterpret_cast<SYMBOL_INFOW*>(buffer);
  symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
  symbol->MaxNameLen = kMaxSymbolName;
  DWORD64 displacement = 0;
  if (!SymFromAddrW(GetCurrentProcess(), address, &displacement, symbol)) return std::nullopt;
  const ULONG length = symbol->NameLen < kMaxSymbolName ? symbol->NameLen : kMaxSymbolName;
  return SymbolName{utf16_to_utf8(reinterpret_cast<const char16_t*>(symbol->Name), length),
                    static_cast<int64>(displacement)};
}

std::optional<ModuleOffset> module_at(uint64 address) {
  IMAGEHLP_MODULEW64 module = {};
  module.SizeOfStruct = sizeof module;
  const HANDLE process = GetCurrentProcess();
  if (!SymGetModuleInfoW64(process, address, &module)) return std::nullopt;
  return ModuleOffset{utf8_of(module.LoadedImageName),
                      address - SymGetModuleBase64(process, address)};
}

}  // namespace platform
