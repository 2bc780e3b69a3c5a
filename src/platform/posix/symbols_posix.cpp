// Stack walks with the unwinder the C++ runtime already carries (_Unwind_Backtrace), and
// names, lines and modules from elfutils' libdw.
//
// The unwinder of libgcc is the one that also runs every C++ throw, so walking with it
// leaves exception handling exactly as it is; a second unwinding library would put its own
// _Unwind_RaiseException in front of the program's throws.

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <cstring>
#include <memory>
#include <new>

#include "platform/contain.h"
#include "platform/error_codes.h"
#include "platform/posix/posix_internal.h"
#include "platform/symbols.h"

namespace platform {
namespace {

// The address to look a frame up by. A caller's frame holds the return address, which may
// already belong to the next source line or even the next function, so the call site is one
// byte before it; a frame interrupted by a signal holds the exact instruction.
uint64 frame_address(_Unwind_Context* context) {
  int exact = 0;
  const uint64 ip = _Unwind_GetIPInfo(context, &exact);
  return exact || ip == 0 ? ip : ip - 1;
}

_Unwind_Reason_Code collect_frame(_Unwind_Context* context, void* data) {
  auto* addresses = static_cast<std::vector<uint64>*>(data);
  const uint64 address = frame_address(context);
  if (address == 0) return _URC_END_OF_STACK;
  addresses->push_back(address);
  return _URC_NO_REASON;
}

// What walk_stack_from carries through the unwinder. The frames of the signal handler come
// first and are passed over up to the interrupted one, whose exact PC the context holds.
struct CrashWalk {
  uint64 faulting_pc;
  bool reached;
  FrameVisitor visit;
  void* data;
};

_Unwind_Reason_Code visit_crash_frame(_Unwind_Context* context, void* data) {
  auto* walk = static_cast<CrashWalk*>(data);
  int exact = 0;
  const uint64 ip = _Unwind_GetIPInfo(context, &exact);
  if (ip == 0) return _URC_END_OF_STACK;
  if (!walk->reached) {
    if (!exact || ip != walk->faulting_pc) return _URC_NO_REASON;
    walk->reached = true;
  }
  walk->visit(exact ? ip : ip - 1, walk->data);
  return _URC_NO_REASON;
}

// The symbol handler of the process, once started. Never released: it serves until the
// process ends.
Dwfl* session = nullptr;
// Set for the session's life; libdw keeps the pointer.
char* debuginfo_path = nullptr;
const Dwfl_Callbacks kCallbacks = {
    dwfl_linux_proc_find_elf,
    dwfl_standard_find_debuginfo,
    nullptr,
    &debuginfo_path,
};

// A demangled name without its parameter list and the qualifiers after it, as function
// names read in reports: "ChecksumRun::run", not "ChecksumRun::run() const".
String without_parameters(const String& name) {
  static const char* const kQualifiers[] = {" const", " volatile", " &&", " &", " noexcept"};
  size_t end = name.size();
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const char* qualifier : kQualifiers) {
      const size_t length = std::strlen(qualifier);
      if (end >= length && name.compare(end - length, length, qualifier) == 0) {
        end -= length;
        stripped = true;
      }
    }
  }
  if (end == 0 || name[end - 1] != ')') return name;
  int depth = 0;
  for (size_t i = end; i-- > 0;) {
    if (name[i] == ')') {
      ++depth;
    } else if (name[i] == '(' && --depth == 0) {
      return i == 0 ? name : name.substr(0, i);
    }
  }
  return name;
}

// The name as people read it. The demangler recurses over the name's structure and takes
// more stack than a small stack limit leaves (a process started with 16 KiB, say), so it
// runs contained, on the contained runs' own stack; a name it cannot take stays as it is.
String readable_name(const char* mangled) {
  struct Demangling {
    const char* mangled;
    char* readable = nullptr;
  } demangling{mangled};
  const bool returned = run_contained(
      [](void* data) {
        auto* demangling = static_cast<Demangling*>(data);
        int status = 0;
        char* readable = abi::__cxa_demangle(demangling->mangled, nullptr, nullptr, &status);
        if (status == 0) {
          demangling->readable = readable;
        } else {
          free(readable);
        }
      },
      &demangling, true);
  if (!returned || demangling.readable == nullptr) return mangled;
  const std::unique_ptr<char, decltype(&free)> readable(demangling.readable, &free);
  return without_parameters(readable.get());
}

// Every call into libdw runs contained and quiet: under memory pressure it prints its own
// complaints, ends the process through exit() or aborts on an assertion, and a deep line
// table can take more stack than a small stack limit leaves. A call that does not come back
// by itself leaves the session in an unknown state, so it is abandoned, and every address
// reads as unknown from then on.
bool library_call(void (*call)(void*), void* data) {
  if (session == nullptr) return false;
  if (run_contained(call, data, true)) return true;
  session = nullptr;
  return false;
}

}  // namespace

std::vector<uint64> walk_stack() {
  std::vector<uint64> addresses;
  _Unwind_Backtrace(collect_frame, &addresses);
  // The first frame is this function itself.
  if (!addresses.empty()) addresses.erase(addresses.begin());
  return addresses;
}

void walk_stack_from(const void* thread_context, FrameVisitor visit, void* data) {
  const auto* context = static_cast<const ucontext_t*>(thread_context);
  CrashWalk walk{static_cast<uint64>(context->uc_mcontext.gregs[REG_RIP]), false, visit, data};
  _Unwind_Backtrace(visit_crash_frame, &walk);
  // The unwinder could not step into the interrupted code (a jump to a bad address, say):
  // the faulting instruction is all there is to show.
  if (!walk.reached) visit(walk.faulting_pc, data);
}

// The symbol handler starts at the first report, however little stack the process has: the
// path's buffer lives on the heap, and realpath, which keeps its own buffers of path size on
// the stack, runs contained, on the contained runs' stack.
std::optional<String> executable_path() {
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[PATH_MAX]);
  if (!buffer) return std::nullopt;
  const ssize_t length = readlink("/proc/self/exe", buffer.get(), PATH_MAX);
  if (length <= 0 || length >= PATH_MAX) return std::nullopt;
  return String(buffer.get(), static_cast<size_t>(length));
}

std::optional<String> real_directory(const String& path) {
  struct Resolution {
    const char* path;
    char* real = nullptr;
  } resolution{path.c_str()};
  const bool returned = run_contained(
      [](void* data) {
        auto* resolution = static_cast<Resolution*>(data);
        resolution->real = realpath(resolution->path, nullptr);
      },
      &resolution, true);
  if (!returned) return std::nullopt;
  const std::unique_ptr<char, decltype(&free)> real(resolution.real, &free);
  if (!real) return std::nullopt;
  const String resolved(real.get());
  const size_t slash = resolved.find_last_of('/');
  if (slash == String::npos) return std::nullopt;
  return resolved.substr(0, slash == 0 ? 1 : slash);
}

Result<void> initialize_symbols(const std::optional<String>& /*search_path*/) {
  // Debug information is found beside each module or below /usr/lib/debug; the executable's
  // directory has no part in that here. Nothing is fetched over the network for a report.
  unsetenv("DEBUGINFOD_URLS");
  struct Start {
    Dwfl* dwfl = nullptr;
    bool failed = true;
    WinError code = winerror::kNotEnoughMemory;
  } start;
  const bool returned = run_contained(
      [](void* data) {
        auto* start = static_cast<Start*>(data);
        Dwfl* dwfl = dwfl_begin(&kCallbacks);
        if (dwfl == nullptr) return;
        dwfl_report_begin(dwfl);
        const int reported = dwfl_linux_proc_report(dwfl, getpid());
        if (reported != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
          dwfl_end(dwfl);
          start->code =
              reported > 0 ? posix::winerror_from_errno(reported) : winerror::kFileNotFound;
          return;
        }
        start->dwfl = dwfl;
        start->failed = false;
      },
      &start, true);
  // A start that did not come back ran out of memory, as far as anyone can tell.
  if (!returned) return windows_error(winerror::kNotEnoughMemory);
  session = start.dwfl;
  if (start.failed) return windows_error(start.code);
  return {};
}

namespace {

// Runs ask on the module that holds query.address, inside the library's guard; false when
// the library did not come back. ask is left out when no module holds the address.
template <class Query>
bool ask_module(Query& query, void (*ask)(Dwfl_Module* module, Query& query)) {
  struct Call {
    Query* query;
    void (*ask)(Dwfl_Module*, Query&);
  } call{&query, ask};
  return library_call(
      [](void* data) {
        auto* call = static_cast<Call*>(data);
        Dwfl_Module* module = dwfl_addrmodule(session, call->query->address);
        if (module != nullptr) call->ask(module, *call->query);
      },
      &call);
}

}  // namespace

std::optional<SourceLine> source_line_at(uint64 address) {
  struct Query {
    uint64 address;
    const char* file = nullptr;
    int line = 0;
  } query{address};
  const bool answered = ask_module<Query>(query, [](Dwfl_Module* module, Query& query) {
    Dwfl_Line* line = dwfl_module_getsrc(module, query.address);
    if (line != nullptr) {
      query.file = dwfl_lineinfo(line, nullptr, &query.line, nullptr, nullptr, nullptr);
    }
  });
  if (!answered || query.file == nullptr) return std::nullopt;
  return SourceLine{query.file, query.line};
}

std::optional<SymbolName> symbol_at(uint64 address) {
  struct Query {
    uint64 address;
    const char* name = nullptr;
    GElf_Off offset = 0;
  } query{address};
  const bool answered = ask_module<Query>(query, [](Dwfl_Module* module, Query& query) {
    GElf_Sym symbol;
    query.name = dwfl_module_addrinfo(module, query.address, &query.offset, &symbol, nullptr,
                                      nullptr, nullptr);
  });
  if (!answered || query.name == nullptr) return std::nullopt;
  return SymbolName{readable_name(query.name), static_cast<int64>(query.offset)};
}

std::optional<ModuleOffset> module_at(uint64 address) {
  struct Query {
    uint64 address;
    const char* name = nullptr;
    Dwarf_Addr base = 0;
  } query{address};
  const bool answered = ask_module<Query>(query, [](Dwfl_Module* module, Query& query) {
    query.name =
        dwfl_module_info(module, nullptr, &query.base, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
  if (!answered || query.name == nullptr) return std::nullopt;
  return ModuleOffset{query.name, address - query.base};
}

}  // namespace platform
