/* hold_file PATH
 *
 * Opens PATH for reading with share mode 0, so that no other process can open it while we
 * hold it, prints "ready" once the file is open and keeps it open until standard input
 * reaches its end (the test closes its end of the pipe). Exit status 0; 2 when the file
 * could not be opened (the Windows error code goes to standard error).
 */

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdio.h>
#include <string.h>

static void write_all(HANDLE handle, const char* text) {
  DWORD done = 0;
  DWORD length = (DWORD)strlen(text);
  while (length > 0 && WriteFile(handle, text, length, &done, NULL) && done > 0) {
    text += done;
    length -= done;
  }
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    write_all(GetStdHandle(STD_ERROR_HANDLE), "usage: hold_file PATH\n");
    return 2;
  }
  const HANDLE file = CreateFileW(argv[1], GENERIC_READ, 0 /* no sharing at all */, NULL,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    char text[64];
    snprintf(text, sizeof text, "hold_file: CreateFileW failed: %lu\n", GetLastError());
    write_all(GetStdHandle(STD_ERROR_HANDLE), text);
    return 2;
  }
  /* Written with WriteFile, not stdio: nothing may sit in a buffer while the test waits. */
  write_all(GetStdHandle(STD_OUTPUT_HANDLE), "ready\n");

  /* The end of input (or a broken pipe, or no input at all) lets the file go. */
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(input, buffer, sizeof buffer, &got, NULL) && got > 0) {
  }
  CloseHandle(file);
  return 0;
}
