#pragma once

#include <string>

#include "base/types.h"

namespace test {

// True in the Windows build (test_support_win32.cpp), false in the POSIX one.
extern const bool kWindows;

// Sets an environment variable of this process (unsets it for null), as the program itself
// reads the environment.
void set_environment(const char* name, const char* value);

// Whole-file helpers on C stdio (the Windows build's C++ file streams are not usable with the
// C runtime it links).
std::string read_file(const String& path);
void write_file(const String& path, const std::string& content, bool append = false);
// Rewrites a file in place and sets its last-write time back to what it was, as a program
// that hides its change would.
void rewrite_keeping_time(const String& path, const std::string& content);

// Makes a FIFO at path; false where the system has none (the Windows build).
bool make_fifo(const String& path);
// Makes a symbolic link at path to the folder target (relative to the link's folder when
// not absolute); false where the system cannot make one. Wine's CreateSymbolicLinkW says it
// made a link and makes nothing, so the Windows half looks for the link it asked for.
bool make_folder_link(const String& target, const String& path);

// A scratch directory removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const String& path() const { return path_; }
  // Writes a file below the directory and gives its path as the program takes it.
  String write(const std::string& name, const std::string& content) const;

 private:
  String path_;
};

// Redirects the process's standard error (descriptor 2 and its handle) into a file while
// alive; text() gives what was written so far.
class CapturedStderr {
 public:
  CapturedStderr();
  ~CapturedStderr();
  std::string text() const;

 private:
  TempDir dir_;
  String file_;
  int saved_ = -1;
};

// An anonymous pipe; reads of the read end never block (available() counts what is there).
struct Pipe {
  Pipe();
  ~Pipe();
  std::string drain();  // everything written so far
  void close_read_end();
  void close_write_end();
  int read_fd = -1;
  int write_fd = -1;
};

// What each platform's half of this file (test_support_posix.cpp, test_support_win32.cpp)
// gives the shared half.
namespace os {
String temp_root();  // the system's folder for temporary files, without a trailing separator
void make_dir(const String& path);
void remove_tree(const String& path);  // a folder and everything in it
}  // namespace os

}  // namespace test
