#include "errors/os_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/message_text.h"

TEST(ErrnoMessage, FixedTextsOverrideTheRuntime) {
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
  for (const auto& [value, text] : texts) EXPECT_EQ(errno_message(value), text) << value;
  // Values outside the table take the runtime's text, and "Unknown error" where it has none.
  EXPECT_FALSE(errno_message(EIO).empty());
  EXPECT_EQ(errno_message(9999), "Unknown error");
}

TEST(EscapeForMessage, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\a\\b.txt", "C:\\\\a\\\\b.txt"},
      {"it's", "it's"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"#{x} # {", "\\#{x} # {"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"\a\b\v\f\x1b", "\\a\\b\\v\\f\\e"},
      {std::string("\x01\x1f\x7f", 3), "\\u0001\\u001F\\u007F"},
      {"\xc2\x80\xc2\x9f", "\\u0080\\u009F"},  // C1 controls
      {"\xc2\xa0", "\\u00A0"},                 // no-break space
      {"\xc2\xad", "\\u00AD"},                 // soft hyphen (format)
      {"\xe2\x80\x8b\xe2\x80\xa8\xe2\x80\xa9", "\\u200B\\u2028\\u2029"},
      {"\xe2\x80\xae\xef\xbb\xbf", "\\u202E\\uFEFF"},
      {"\xe3\x80\x80", "\\u3000"},
      {"\xee\x80\x80", "\\uE000"},  // private use
      {"\xf3\xa0\x80\x81", "\\u{E0001}"},
      {"\xf3\xb0\x80\x80", "\\u{F0000}"},
      {"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80",
       "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80"},
      {"\xcd\xb8", "\xcd\xb8"},  // unassigned: unchanged
      {"a\xff"
       "b",
       "a\\xFFb"},
      {"\xe2\x82", "\\xE2\\x82"},           // truncated sequence: each byte
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // an encoded surrogate is not UTF-8
      {"", ""},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(escape_for_message(input), expected) << input;
}

TEST(StripSystemText, CutsUnicodeSpaceFromBothEndsOnly) {
  EXPECT_EQ(strip_system_text(u"Access is denied.\r\n"), "Access is denied.");
  EXPECT_EQ(strip_system_text(u"\u3000\u00a0 x \t y\u2028\u205f\u200a"), "x \t y");
  EXPECT_EQ(strip_system_text(u"\u200b x"), "\xe2\x80\x8b x");  // zero width space stays
  EXPECT_EQ(strip_system_text(u" \r\n\t"), "");
  EXPECT_EQ(strip_system_text(std::u16string(1, char16_t(0xD800)) + u"a"),
            "\xef\xbf\xbd"
            "a");
}

TEST(WinerrorMessage, SystemTextWithoutLineEndAndEmptyWithoutOne) {
  const String text = winerror_message(5);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  EXPECT_EQ(text.back(), '.');  // the final period stays
  EXPECT_EQ(winerror_message(0xDEADBEEF), "");
}

namespace {

template <class Kind>
bool is(const Exception& e) {
  return dynamic_cast<const Kind*>(&e) != nullptr && typeid(e) == typeid(Kind);
}

}  // namespace

TEST(FileErrors, KindChosenByErrnoValue) {
  struct Case {
    int32 errno_value;
    const char* kind;
  };
  for (const Case& c : {Case{2, "File::NotFoundError"}, Case{8, "File::BadExecutableError"},
                        Case{13, "File::AccessDeniedError"}, Case{17, "File::AlreadyExistsError"},
                        Case{24, "File::Error"}, Case{22, "File::Error"}}) {
    const auto error =
        file_error_from_errno("Error opening file with mode 'r'", c.errno_value, "C:\\data\\x.bin");
    EXPECT_STREQ(error->kind_name(), c.kind);
    EXPECT_EQ(*error->message(), "Error opening file with mode 'r': 'C:\\\\data\\\\x.bin': " +
                                     errno_message(c.errno_value));
    EXPECT_EQ(error->path, "C:\\data\\x.bin");
    ASSERT_TRUE(error->os_error);
    EXPECT_EQ(error->os_error->code, c.errno_value);
    EXPECT_EQ(error->os_error->numbering, OsError::Numbering::Errno);
  }
}

TEST(FileErrors, KindChosenByWindowsCode) {
  struct Case {
    uint32 code;
    const char* kind;
  };
  for (const Case& c :
       {Case{2, "File::NotFoundError"}, Case{3, "File::NotFoundError"},
        Case{5, "File::AccessDeniedError"}, Case{1314, "File::AccessDeniedError"},
        Case{183, "File::AlreadyExistsError"}, Case{193, "File::BadExecutableError"},
        Case{32, "File::Error"}, Case{80, "File::Error"}}) {
    const auto error = file_error_from_winerror("Error doing it", c.code, "p");
    EXPECT_STREQ(error->kind_name(), c.kind) << c.code;
    ASSERT_TRUE(error->os_error);
    EXPECT_EQ(error->os_error->numbering, OsError::Numbering::Windows);
  }
  const auto error = file_error_from_winerror("Error doing it", 5, "a\"b");
  EXPECT_EQ(*error->message(), "Error doing it: 'a\\\"b': " + winerror_message(5));
}

TEST(FileErrors, BadExecutableTextNamesThePathAndRefusesZeroBytes) {
  const auto error = file_error_from_winerror("Error running", 193, "C:\\x.exe");
  EXPECT_EQ(error->message()->rfind("Error running: 'C:\\\\x.exe': ", 0), 0u);
  EXPECT_NE(error->message()->find("C:\\x.exe"), std::string::npos);
  EXPECT_THROW(file_error_from_winerror("Error running", 193, std::string("a\0b", 3)),
               ArgumentError);
}

TEST(StreamAndRuntimeErrors, MessagePatterns) {
  const IO::Error from_errno = stream_error_from_errno("Error closing file", 9, "C:\\f");
  EXPECT_EQ(*from_errno.message(), "Error closing file (C:\\f): Bad file descriptor");
  EXPECT_STREQ(from_errno.kind_name(), "IO::Error");

  const IO::Error from_code = stream_error_from_winerror("Error reading file", 33, "C:\\f");
  EXPECT_EQ(*from_code.message(), "Error reading file (C:\\f): " + winerror_message(33));
  EXPECT_EQ(from_code.os_error->code, 33);

  EXPECT_EQ(*io_error_from_winerror("ReadConsoleW", 6).message(),
            "ReadConsoleW: " + winerror_message(6));

  const RuntimeError runtime = runtime_error_from_errno("_get_osfhandle", 9);
  EXPECT_EQ(*runtime.message(), "_get_osfhandle: Bad file descriptor");
  EXPECT_STREQ(runtime.kind_name(), "RuntimeError");

  // A code without a system text leaves the message ending in ": ".
  EXPECT_EQ(*runtime_error_from_winerror("SymInitializeW", 0xDEADBEEF).message(),
            "SymInitializeW: ");
}
