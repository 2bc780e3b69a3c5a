// The guard of a read (platform::open_guarded) on Windows: a share mode without
// FILE_SHARE_WRITE, and an open sharing everything where a writer already holds the file.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "base/utf.h"
#include "platform/files.h"
#include "test_support.h"

namespace {

HANDLE open_with(const String& path, DWORD access, DWORD share) {
  const std::u16string wide = utf8_to_utf16(path);
  return CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), access, share, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEST(GuardedOpen, KeepsWritersOutOrTellsThatItCouldNot) {
  struct Case {
    const char* what;
    DWORD holder_access;  // 0: nobody holds the file before the guarded open
    DWORD holder_share;
    bool opened;
    bool guarded;
  };
  const Case cases[] = {
      {"no writer", 0, 0, true, true},
      {"a reader holds it", GENERIC_READ, kShareAll, true, true},
      {"a writer holds it open", GENERIC_WRITE, kShareAll, true, false},
      {"a holder shares nothing", GENERIC_READ, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const String path = dir.write("f", "abcd");
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (c.holder_access != 0) {
      holder = open_with(path, c.holder_access, c.holder_share);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    }
    const platform::Result<platform::GuardedOpen> opened =
        platform::open_guarded(path, platform::kReadPermissionBits);
    EXPECT_EQ(opened.ok(), c.opened);
    if (opened.ok()) {
      EXPECT_EQ(opened.value().guarded, c.guarded);
      // While it is open guarded, no writer gets in; unguarded, one does.
      const HANDLE writer = open_with(path, GENERIC_WRITE, kShareAll);
      EXPECT_EQ(writer == INVALID_HANDLE_VALUE, c.guarded);
      if (writer == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
      } else {
        CloseHandle(writer);
      }
      EXPECT_TRUE(platform::close_handle(opened.value().handle).ok());
    } else {
      EXPECT_EQ(opened.code(),
                platform::windows_error(platform::WinError{ERROR_SHARING_VIOLATION}));
    }
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
  }
}

}  // namespace
