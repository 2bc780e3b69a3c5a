/* console_probe [--without output|error]... [--pipe CONTENT_FILE [--pace MS] [--connections N]]
 *               [--on-status interrupt|cut FILE] REPORT_FILE PROGRAM [ARGUMENT...]
 *
 * Runs PROGRAM on our own console (same console, our standard handles inherited) and
 * writes to REPORT_FILE what the console looked like around the run, one line per stage:
 *
 *   before input_cp=437 output_cp=437 output_mode=0x3 error_mode=0x3 screen_mode=0x3
 *   during ...                      (only with --pipe, see below)
 *   after ...
 *   pipe name=\\.\pipe\sixsum-probe-1234 connections=6 taken=21   (only with --pipe)
 *   exit code=0
 *
 * input_cp and output_cp are GetConsoleCP() and GetConsoleOutputCP() (0: no console).
 * output_mode and error_mode are GetConsoleMode() of our standard output and standard
 * error handles, screen_mode that of the active screen buffer (CONOUT$); "none" where the
 * handle is not a console.
 *
 * With --pipe, the probe serves the bytes of CONTENT_FILE on a named pipe and gives the
 * pipe's name to PROGRAM as its last argument. Every open of the pipe gets the whole content
 * and then the end of the pipe. The first open means PROGRAM has finished its start-up and
 * is about to read: that is when the "during" line is taken, while PROGRAM still runs.
 * --pace MS hands the first open its content in small pieces spread over MS milliseconds,
 * so that PROGRAM runs for at least that long whatever the speed of the machine.
 * --connections N serves N opens only; the next open then fails. taken counts the bytes
 * the program took from the pipe in its first connection.
 * --interrupt (with --pace) sends Ctrl-C to the console, once, as soon as the row of the
 * console's cursor shows a status line ("pass "), between two pieces of the first open's
 * content; the probe itself ignores it. The report then carries "interrupt sent=1".
 *
 * --on-status interrupt (or cut FILE) waits, without a pipe, for the row of the console's
 * cursor to show a status line and then, once, sends Ctrl-C (or cuts FILE to 5 bytes, so that
 * the pass reading it ends and the next finds it changed). The report then carries
 * "status seen=1". With no status after three seconds it acts all the same, and the report
 * carries "status seen=0", as it does when the program ended before.
 *
 * --without output (or error) starts PROGRAM with no standard output (or error) handle at
 * all, as Windows starts a program whose parent gave it none.
 *
 * The probe itself writes nothing to its standard output or error unless it fails (status
 * 2), so a terminal shows what PROGRAM wrote and nothing else. Otherwise the exit status
 * is PROGRAM's.
 */

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define COMMAND_LINE_CAPACITY 32768
#define REPORT_CAPACITY 4096

static HANDLE screen = INVALID_HANDLE_VALUE;
static char report[REPORT_CAPACITY];
static size_t report_length = 0;

static void fail(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  int length = vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length < 0) length = 0;
  if ((size_t)length >= sizeof text) length = (int)sizeof text - 1;
  DWORD done = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), "console_probe: ", 15, &done, NULL);
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, (DWORD)length, &done, NULL);
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), "\n", 1, &done, NULL);
  ExitProcess(2);
}

static void add_to_report(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length =
      vsnprintf(report + report_length, sizeof report - report_length, format, arguments);
  va_end(arguments);
  if (length < 0 || (size_t)length >= sizeof report - report_length) fail("report too long");
  report_length += (size_t)length;
}

static void add_mode(const char* key, HANDLE handle) {
  DWORD mode = 0;
  if (handle != NULL && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    add_to_report(" %s=0x%lx", key, mode);
  } else {
    add_to_report(" %s=none", key);
  }
}

static void record_stage(const char* stage) {
  add_to_report("%s input_cp=%u output_cp=%u", stage, GetConsoleCP(), GetConsoleOutputCP());
  add_mode("output_mode", GetStdHandle(STD_OUTPUT_HANDLE));
  add_mode("error_mode", GetStdHandle(STD_ERROR_HANDLE));
  add_mode("screen_mode", screen);
  add_to_report("\n");
}

/* UTF-8 for the report, which the test reads as UTF-8. */
static void add_wide_to_report(const wchar_t* text) {
  const size_t room = sizeof report - report_length;
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, report + report_length,
                                         (int)room, NULL, NULL);
  if (length <= 0) fail("report too long");
  report_length += (size_t)length - 1; /* without the terminating zero */
}

static void write_report(const wchar_t* path) {
  const HANDLE file =
      CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) fail("cannot create the report: error %lu", GetLastError());
  DWORD done = 0;
  if (!WriteFile(file, report, (DWORD)report_length, &done, NULL) || done != report_length) {
    fail("cannot write the report: error %lu", GetLastError());
  }
  CloseHandle(file);
}

/* One argument the way the C runtime splits the command line again: quoted when it holds
 * blanks or quotes (or is empty), backslashes doubled only where a quote follows them. */
static void append_argument(wchar_t* line, size_t* length, const wchar_t* argument) {
  wchar_t* out = line + *length;
  wchar_t* const end = line + COMMAND_LINE_CAPACITY - 4;
  if (*length > 0) *out++ = L' ';
  const int quote = argument[0] == L'\0' || wcspbrk(argument, L" \t\"") != NULL;
  if (quote) *out++ = L'"';
  for (const wchar_t* p = argument;; ++p) {
    size_t backslashes = 0;
    while (*p == L'\\') {
      ++backslashes;
      ++p;
    }
    const size_t copies = (*p == L'\0' && quote) || *p == L'"' ? backslashes * 2 : backslashes;
    if (out + copies + 2 > end) fail("command line too long");
    for (size_t i = 0; i < copies; ++i) *out++ = L'\\';
    if (*p == L'\0') break;
    if (*p == L'"') *out++ = L'\\';
    *out++ = *p;
  }
  if (quote) *out++ = L'"';
  *out = L'\0';
  *length = (size_t)(out - line);
}

/* Our standard handles, made inheritable so that the child can use the very same ones. */
static HANDLE inheritable_standard_handle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle != NULL && handle != INVALID_HANDLE_VALUE) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  return handle;
}

static char* read_whole_file(const wchar_t* path, DWORD* size) {
  const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) fail("cannot open the content: error %lu", GetLastError());
  LARGE_INTEGER file_size;
  if (!GetFileSizeEx(file, &file_size) || file_size.QuadPart > 16 * 1024 * 1024) {
    fail("content too large or of unknown size");
  }
  *size = (DWORD)file_size.QuadPart;
  char* data = malloc(*size > 0 ? *size : 1);
  if (data == NULL) fail("out of memory");
  DWORD done = 0;
  if (*size > 0 && (!ReadFile(file, data, *size, &done, NULL) || done != *size)) {
    fail("cannot read the content: error %lu", GetLastError());
  }
  CloseHandle(file);
  return data;
}

static HANDLE new_pipe_instance(const wchar_t* name) {
  const HANDLE instance =
      CreateNamedPipeW(name, PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                       PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 65536, 0, 0, NULL);
  if (instance == INVALID_HANDLE_VALUE) fail("CreateNamedPipeW failed: error %lu", GetLastError());
  return instance;
}

/* Waits until the child opens the pipe (1) or ends (0). */
static int wait_for_client(HANDLE instance, HANDLE process) {
  OVERLAPPED overlapped;
  memset(&overlapped, 0, sizeof overlapped);
  overlapped.hEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
  if (overlapped.hEvent == NULL) fail("CreateEventW failed: error %lu", GetLastError());
  int connected = 0;
  if (ConnectNamedPipe(instance, &overlapped)) {
    connected = 1;
  } else if (GetLastError() == ERROR_PIPE_CONNECTED) {
    connected = 1;
  } else if (GetLastError() == ERROR_IO_PENDING) {
    const HANDLE waits[2] = {overlapped.hEvent, process};
    const DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (which == WAIT_OBJECT_0) {
      DWORD unused = 0;
      connected = GetOverlappedResult(instance, &overlapped, &unused, TRUE) != 0;
    } else {
      CancelIo(instance);
      DWORD unused = 0;
      GetOverlappedResult(instance, &overlapped, &unused, TRUE);
    }
  } else {
    fail("ConnectNamedPipe failed: error %lu", GetLastError());
  }
  CloseHandle(overlapped.hEvent);
  return connected;
}

#define PACE_PIECES 40

static BOOL interrupt_wanted = FALSE;
static BOOL interrupt_sent = FALSE;
static DWORD taken = 0;

/* Whether the row of the console's cursor shows a status line just now. */
static BOOL status_line_shown(void) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) return FALSE;
  wchar_t row[1024];
  DWORD width = (DWORD)info.dwSize.X < 1024 ? (DWORD)info.dwSize.X : 1024;
  DWORD read = 0;
  COORD start = {0, info.dwCursorPosition.Y};
  if (!ReadConsoleOutputCharacterW(screen, row, width, start, &read)) return FALSE;
  /* A narrow console's status line keeps only its time left. */
  for (DWORD i = 0; i + 5 <= read; ++i) {
    if (wcsncmp(row + i, L"pass ", 5) == 0 || wcsncmp(row + i, L" left", 5) == 0) return TRUE;
  }
  return FALSE;
}

/* Sends the content in one write, or with pace_ms > 0 in pieces with pauses between them.
 * Returns how many bytes the reader took. */
static DWORD send_content(HANDLE instance, const char* data, DWORD size, DWORD pace_ms) {
  OVERLAPPED overlapped;
  memset(&overlapped, 0, sizeof overlapped);
  overlapped.hEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
  if (overlapped.hEvent == NULL) fail("CreateEventW failed: error %lu", GetLastError());
  const DWORD pieces = pace_ms > 0 && size >= PACE_PIECES ? PACE_PIECES : 1;
  DWORD sent = 0;
  for (DWORD piece = 1; piece <= pieces; ++piece) {
    const DWORD end = (DWORD)((unsigned long long)size * piece / pieces);
    if (piece > 1) Sleep(pace_ms / pieces);
    if (interrupt_wanted && !interrupt_sent && pace_ms > 0 && status_line_shown()) {
      if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        fail("GenerateConsoleCtrlEvent failed: error %lu", GetLastError());
      }
      interrupt_sent = TRUE;
    }
    DWORD done = 0;
    /* A reader that went away early just ends this connection; the child's status tells. */
    if (end > sent && !WriteFile(instance, data + sent, end - sent, NULL, &overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) break;
      if (!GetOverlappedResult(instance, &overlapped, &done, TRUE)) break;
    }
    sent = end;
  }
  /* Returns once the reader has taken everything; only then may our end go. */
  FlushFileBuffers(instance);
  CloseHandle(overlapped.hEvent);
  return sent;
}

#define STATUS_WAIT_MS 3000

/* Waits for the child to end, acting once when the console first shows a status line, or
 * after STATUS_WAIT_MS without one. Returns whether the status was seen. */
static BOOL watch_status(HANDLE process, BOOL interrupt, const wchar_t* cut_path) {
  const ULONGLONG deadline = GetTickCount64() + STATUS_WAIT_MS;
  while (WaitForSingleObject(process, 20) == WAIT_TIMEOUT) {
    const BOOL seen = status_line_shown();
    if (!seen && GetTickCount64() < deadline) continue;
    if (interrupt) {
      if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        fail("GenerateConsoleCtrlEvent failed: error %lu", GetLastError());
      }
    } else {
      const HANDLE file = CreateFileW(cut_path, GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                      OPEN_EXISTING, 0, NULL);
      LARGE_INTEGER five;
      five.QuadPart = 5;
      if (file == INVALID_HANDLE_VALUE || !SetFilePointerEx(file, five, NULL, FILE_BEGIN) ||
          !SetEndOfFile(file)) {
        fail("cannot cut the file: error %lu", GetLastError());
      }
      CloseHandle(file);
    }
    return seen;
  }
  return FALSE;
}

int wmain(int argc, wchar_t** argv) {
  int first = 1;
  const wchar_t* content_path = NULL;
  DWORD pace_ms = 0;
  int max_connections = -1;
  BOOL on_status = FALSE;
  const wchar_t* cut_path = NULL;
  BOOL without_output = FALSE;
  BOOL without_error = FALSE;
  while (argc - first >= 2 && wcscmp(argv[first], L"--without") == 0) {
    if (wcscmp(argv[first + 1], L"output") == 0) {
      without_output = TRUE;
    } else if (wcscmp(argv[first + 1], L"error") == 0) {
      without_error = TRUE;
    } else {
      fail("--without takes output or error");
    }
    first += 2;
  }
  if (argc - first > 0 && wcscmp(argv[first], L"--pipe") == 0) {
    if (argc - first < 2) fail("--pipe needs a content file");
    content_path = argv[first + 1];
    first += 2;
    for (;;) {
      if (argc - first >= 2 && wcscmp(argv[first], L"--pace") == 0) {
        pace_ms = (DWORD)wcstoul(argv[first + 1], NULL, 10);
      } else if (argc - first >= 2 && wcscmp(argv[first], L"--connections") == 0) {
        max_connections = (int)wcstol(argv[first + 1], NULL, 10);
      } else if (argc - first >= 1 && wcscmp(argv[first], L"--interrupt") == 0) {
        interrupt_wanted = TRUE;
        first -= 1;
      } else {
        break;
      }
      first += 2;
    }
  }
  if (argc - first >= 2 && wcscmp(argv[first], L"--on-status") == 0) {
    on_status = TRUE;
    if (wcscmp(argv[first + 1], L"interrupt") == 0) {
      interrupt_wanted = TRUE;
      first += 2;
    } else if (argc - first >= 3 && wcscmp(argv[first + 1], L"cut") == 0) {
      cut_path = argv[first + 2];
      first += 3;
    } else {
      fail("--on-status takes interrupt or cut FILE");
    }
  }
  if (argc - first < 2) {
    fail(
        "usage: console_probe [--without output|error]... [--pipe CONTENT_FILE [--pace MS] [--connections N] [--interrupt]] "
        "[--on-status interrupt|cut FILE] REPORT_FILE PROGRAM [ARGUMENT...]");
  }
  const wchar_t* report_path = argv[first];
  const wchar_t* program = argv[first + 1];

  screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);

  static wchar_t pipe_name[64];
  char* content = NULL;
  DWORD content_size = 0;
  HANDLE instance = INVALID_HANDLE_VALUE;
  if (content_path != NULL) {
    content = read_whole_file(content_path, &content_size);
    swprintf(pipe_name, sizeof pipe_name / sizeof pipe_name[0], L"\\\\.\\pipe\\sixsum-probe-%lu",
             GetCurrentProcessId());
    /* There must be an instance to open before the child first looks for the pipe. */
    instance = new_pipe_instance(pipe_name);
  }

  static wchar_t command_line[COMMAND_LINE_CAPACITY];
  size_t length = 0;
  for (int i = first + 1; i < argc; ++i) append_argument(command_line, &length, argv[i]);
  if (content_path != NULL) append_argument(command_line, &length, pipe_name);

  record_stage("before");

  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable_standard_handle(STD_INPUT_HANDLE);
  startup.hStdOutput = without_output ? NULL : inheritable_standard_handle(STD_OUTPUT_HANDLE);
  startup.hStdError = without_error ? NULL : inheritable_standard_handle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child;
  /* No creation flags: no new console, no detaching; the child shares ours. */
  if (!CreateProcessW(program, command_line, NULL, NULL, TRUE, 0, NULL, NULL, &startup,
                      &child)) {
    fail("CreateProcessW failed: error %lu", GetLastError());
  }
  CloseHandle(child.hThread);
  /* Set only now: a child created while it is set would ignore Ctrl-C as well. */
  if (interrupt_wanted && !SetConsoleCtrlHandler(NULL, TRUE)) {
    fail("SetConsoleCtrlHandler failed: error %lu", GetLastError());
  }

  int connections = 0;
  if (content_path != NULL) {
    while (instance != INVALID_HANDLE_VALUE && wait_for_client(instance, child.hProcess)) {
      if (connections == 0) record_stage("during");
      ++connections;
      /* The next instance is listening before this one goes, so the child's next open
       * always finds one; after the last connection there is none, and the open fails. */
      const HANDLE next =
          connections == max_connections ? INVALID_HANDLE_VALUE : new_pipe_instance(pipe_name);
      const DWORD sent =
          send_content(instance, content, content_size, connections == 1 ? pace_ms : 0);
      if (connections == 1) taken = sent;
      CloseHandle(instance);
      instance = next;
    }
    if (instance != INVALID_HANDLE_VALUE) CloseHandle(instance);
  }

  BOOL status_seen = FALSE;
  if (on_status) status_seen = watch_status(child.hProcess, interrupt_wanted, cut_path);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  if (!GetExitCodeProcess(child.hProcess, &status)) {
    fail("GetExitCodeProcess failed: error %lu", GetLastError());
  }
  CloseHandle(child.hProcess);

  record_stage("after");
  if (content_path != NULL) {
    add_to_report("pipe name=");
    add_wide_to_report(pipe_name);
    add_to_report(" connections=%d taken=%lu\n", connections, taken);
  }
  add_to_report("exit code=%lu\n", status);
  if (interrupt_wanted && !on_status) add_to_report("interrupt sent=%d\n", interrupt_sent ? 1 : 0);
  if (on_status) add_to_report("status seen=%d\n", status_seen ? 1 : 0);
  write_report(report_path);
  free(content);
  return (int)status;
}
