/* The least a Windows program does to read every file below a folder: FindFirstFileExW and
 * FindNextFileW over each folder, then CreateFileW, ReadFile to the end and CloseHandle for
 * each file, nothing more. The benchmark runs it beside sixsum-list.exe on the same tree
 * under Wine: the time it takes is the platform's own price of the files, which the lister
 * is held against.
 *
 *   sixsum-bench-reader.exe FOLDER     prints the files and bytes read
 */
#define WIN32_LEAN_AND_MEAN
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

#define CHUNK (256 * 1024)

static unsigned char buffer[CHUNK];
static unsigned long long files, bytes;

/* Reads the file to its end; 0 when it could not be. */
static int read_file(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  DWORD got = 0;
  if (file == INVALID_HANDLE_VALUE) return 0;
  do {
    if (!ReadFile(file, buffer, CHUNK, &got, NULL)) {
      CloseHandle(file);
      return 0;
    }
    bytes += got;
  } while (got > 0);
  CloseHandle(file);
  ++files;
  return 1;
}

/* Every file below folder, depth first; 0 when anything could not be read. */
static int read_folder(const wchar_t* folder) {
  wchar_t path[32768];
  WIN32_FIND_DATAW entry;
  HANDLE search;
  int ok = 1;
  swprintf(path, 32768, L"%ls\\*", folder);
  search = FindFirstFileExW(path, FindExInfoBasic, &entry, FindExSearchNameMatch, NULL,
                            FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    const wchar_t* name = entry.cFileName;
    if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
    swprintf(path, 32768, L"%ls\\%ls", folder, name);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok &= read_folder(path);
    } else {
      ok &= read_file(path);
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return ok;
}

int wmain(int argc, wchar_t** argv) {
  int ok;
  if (argc != 2) {
    fputs("usage: sixsum-bench-reader FOLDER\n", stderr);
    return 2;
  }
  ok = read_folder(argv[1]);
  printf("%llu files, %llu bytes\n", files, bytes);
  return ok ? 0 : 1;
}
