/*
 * Tests how an OS error code, tagged with its numbering (errno or Windows), is turned into message
 * text, into an exception of the matching kind, and into a yes or no answer from
 * is_file_not_found. The same number in the two numberings goes down different paths. So every
 * case builds its code with errno_error or windows_error and checks the kind, the stored code and
 * the message that come back from file_error, stream_error, io_error or runtime_error.
 */
#include "errors/os_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/error_codes.h"

using platform::errno_error;
using platform::windows_error;
using platform::WinError;

// These errno texts come from a fixed table, so the expected strings hold whatever the C runtime
// would say for the same values.
TEST(OsCodeMessage, FixedErrnoTextsOverrideTheRuntime) {
  const std::vector<std::pair<int32, std::string>> texts = {
      {ENOENT, "No such file or directory"},
      {E2BIG, "Arg list too long"},
      {ENOEXEC, "Exec format error"},
      {EBADF, "Bad file descriptor"},
      {ECHILD, "No child processes"},
      {EAGAIN, "Resource temporarily unavailable"},
      {ENOMEM, "Not enough space"},
      {EACCES, "Permission denied"},
      {EEXIST, "File exists"},
      {EXDEV, "Improper link"},
      {ENOTDIR, "Not a directory"},
      {EINVAL, "Invalid argument"},
      {EMFILE, "Too many open files"},
      {ENOSPC, "No space left on device"},
      {EPIPE, "Broken pipe"},
      {ENOTEMPTY, "Directory not empty"},
  };
  // Streaming the value into the assertion names the failing errno, since the texts alone would
  // not show which entry broke.
  for (const auto& [value, text] : texts)
    EXPECT_EQ(os_code_message(errno_error(value)), text) << value;
  // Values outside the table take the runtime's text, and "Unknown error" where it has none.
  EXPECT_FALSE(os_code_message(errno_error(EIO)).empty());
  // 9999 is chosen as a value with no runtime text, so the fallback string shows.
  EXPECT_EQ(os_code_message(errno_error(9999)), "Unknown error");
}

// The system text for a Windows code is stripped of its trailing CR/LF but keeps its final period.
// A code the system has no text for gives an empty string, not a placeholder.
TEST(OsCodeMessage, WindowsSystemTextWithoutLineEndAndEmptyWithoutOne) {
  const String text = os_code_message(windows_error(platform::winerror::kAccessDenied));
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  EXPECT_EQ(text.back(), '.');  // the final period stays
  EXPECT_EQ(os_code_message(windows_error(WinError{0xDEADBEEF})), "");
}

namespace {

template <class Kind>
bool is(const Exception& e) {
  return dynamic_cast<const Kind*>(&e) != nullptr && typeid(e) == typeid(Kind);
}

}  // namespace

// The same number means different things in the two numberings; the kind and the text
// follow the tag. (8: ENOEXEC, or not enough memory; 13: EACCES, or invalid data; 5: EIO, or
// access denied; 17: EEXIST, or not the same device.)
TEST(FileErrors, KindAndTextFollowTheCodesNumbering) {
  struct Case {
    platform::OsCode code;
    const char* kind;
  };
  // Each entry pairs a code with the exact class name expected from kind_name(). Any code not
  // given its own kind falls back to plain File::Error.
  const std::vector<Case> cases = {
      {errno_error(ENOENT), "File::NotFoundError"},
      {errno_error(ENOEXEC), "File::BadExecutableError"},
      {errno_error(EACCES), "File::AccessDeniedError"},
      {errno_error(EEXIST), "File::AlreadyExistsError"},
      {errno_error(EMFILE), "File::Error"},
      {errno_error(EINVAL), "File::Error"},
      {errno_error(EIO), "File::Error"},
      {windows_error(WinError{2}), "File::NotFoundError"},
      {windows_error(WinError{3}), "File::NotFoundError"},
      {windows_error(WinError{5}), "File::AccessDeniedError"},
      {windows_error(WinError{1314}), "File::AccessDeniedError"},
      {windows_error(WinError{183}), "File::AlreadyExistsError"},
      {windows_error(WinError{193}), "File::BadExecutableError"},
      {windows_error(WinError{8}), "File::Error"},
      {windows_error(WinError{13}), "File::Error"},
      {windows_error(WinError{17}), "File::Error"},
      {windows_error(WinError{32}), "File::Error"},
      {windows_error(WinError{80}), "File::Error"},
  };
  for (const Case& c : cases) {
    const bool windows = c.code.is_windows();
    // The trace names the numbering and the number, because the same number can appear in both
    // halves of the table.
    SCOPED_TRACE((windows ? "Windows code " : "errno ") +
                 std::to_string(windows ? number_of(c.code.windows_code()) : c.code.errno_value()));
    const auto error = file_error("Error opening file with mode 'r'", c.code, "C:\\data\\x.bin");
    EXPECT_STREQ(error->kind_name(), c.kind);
    EXPECT_EQ(error->path, "C:\\data\\x.bin");
    ASSERT_TRUE(error->os_code);
    EXPECT_EQ(*error->os_code, c.code);
    // The Windows bad-executable text is built differently, with the path inside it, so the
    // generic message check is skipped for it and tested separately below.
    if (windows && c.code.windows_code() == platform::winerror::kBadExeFormat) continue;
    // The path is quoted and escaped: each backslash is doubled, so C:\data\x.bin appears as
    // 'C:\\data\\x.bin', then ": " and the code's own text.
    EXPECT_EQ(*error->message(), "Error opening file with mode 'r': 'C:\\\\data\\\\x.bin': " +
                                     os_code_message(c.code));
  }
  // The errno texts are fixed, so the dispatch shows in the words too.
  EXPECT_EQ(os_code_message(errno_error(EACCES)), "Permission denied");
  // Windows code 13 takes the Windows text even though 13 is EACCES in errno, which shows the
  // lookup goes by the tag and not by the number.
  EXPECT_NE(os_code_message(windows_error(WinError{EACCES})), "Permission denied");
}

TEST(FileErrors, EscapedPathInTheMessage) {
  // A double quote in the path is escaped with a backslash, just as backslashes are doubled.
  const auto error = file_error("Error doing it", windows_error(WinError{5}), "a\"b");
  EXPECT_EQ(*error->message(),
            "Error doing it: 'a\\\"b': " + os_code_message(windows_error(WinError{5})));
}

// The prefix carries the escaped path. The unescaped C:\x.exe must also appear, which it can only
// do in the text after the prefix. A path with a zero byte is refused with ArgumentError rather
// than cut short.
TEST(FileErrors, BadExecutableTextNamesThePathAndRefusesZeroBytes) {
  const platform::OsCode bad = windows_error(platform::winerror::kBadExeFormat);
  const auto error = file_error("Error running", bad, "C:\\x.exe");
  EXPECT_EQ(error->message()->rfind("Error running: 'C:\\\\x.exe': ", 0), 0u);
  EXPECT_NE(error->message()->find("C:\\x.exe"), std::string::npos);
  EXPECT_THROW(file_error("Error running", bad, std::string("a\0b", 3)), ArgumentError);
  // ENOEXEC is the same kind with the C runtime's words, and no path in them.
  const auto from_errno = file_error("Error running", errno_error(ENOEXEC), "C:\\x.exe");
  EXPECT_EQ(*from_errno->message(), "Error running: 'C:\\\\x.exe': Exec format error");
}

TEST(StreamAndRuntimeErrors, MessagePatternsForBothNumberings) {
  // Stream errors use the form "context (path): text", with the path in parentheses and left
  // unescaped, unlike file errors.
  const IO::Error from_errno = stream_error("Error closing file", errno_error(EBADF), "C:\\f");
  EXPECT_EQ(*from_errno.message(), "Error closing file (C:\\f): Bad file descriptor");
  EXPECT_STREQ(from_errno.kind_name(), "IO::Error");
  EXPECT_EQ(*from_errno.os_code, errno_error(EBADF));

  const platform::OsCode device = windows_error(platform::winerror::kIoDevice);
  const IO::Error from_code = stream_error("Error reading file", device, "C:\\f");
  EXPECT_EQ(*from_code.message(), "Error reading file (C:\\f): " + os_code_message(device));
  EXPECT_EQ(*from_code.os_code, device);

  const platform::OsCode invalid = windows_error(platform::winerror::kInvalidHandle);
  // io_error and runtime_error take a function name in place of a context and path, giving "name:
  // text".
  EXPECT_EQ(*io_error("ReadConsoleW", invalid).message(),
            "ReadConsoleW: " + os_code_message(invalid));

  const RuntimeError runtime = runtime_error("_get_osfhandle", errno_error(EBADF));
  EXPECT_EQ(*runtime.message(), "_get_osfhandle: Bad file descriptor");
  EXPECT_STREQ(runtime.kind_name(), "RuntimeError");

  // A code without a system text leaves the message ending in ": ".
  EXPECT_EQ(*runtime_error("SymInitializeW", windows_error(WinError{0xDEADBEEF})).message(),
            "SymInitializeW: ");
}

// A missing file is recognised only by codes checked within their own numbering. The second loop
// check shows the same answer for a runtime error carrying the code, so the kind of error does not
// decide it.
TEST(IsFileNotFound, OnlyTheCodesOfAMissingFileInTheirOwnNumbering) {
  struct Case {
    platform::OsCode code;
    bool not_found;
  };
  const std::vector<Case> cases = {
      {windows_error(platform::winerror::kFileNotFound), true},
      {windows_error(platform::winerror::kPathNotFound), true},
      {errno_error(ENOENT), true},
      // ESRCH and Windows' 5 share numbers with the ones above, and mean something else.
      {errno_error(3), false},
      {windows_error(platform::winerror::kAccessDenied), false},
      {errno_error(EACCES), false},
  };
  for (const Case& c : cases) {
    const auto error = file_error("Error opening file", c.code, "p");
    // The message is printed on failure so the code and its text show which case went wrong.
    EXPECT_EQ(is_file_not_found(*error), c.not_found) << error->message()->c_str();
    EXPECT_EQ(is_file_not_found(runtime_error("x", c.code)), c.not_found);
  }
  // An error built from no code is no missing file, whatever its kind.
  EXPECT_FALSE(is_file_not_found(FileNotFoundError("gone", "p")));
}
