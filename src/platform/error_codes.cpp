// Windows error code to errno value: the one table of that direction (the other direction,
// a native errno value to a Windows code, is posix/errors_posix.cpp). It sits in the platform
// layer beside its counterpart, since translating between the system's numberings is this
// layer's business, and in no OS half, since both builds need it: Windows' C runtime does
// this after a failed system call, and the POSIX half, which fails in Windows codes, does
// what Windows would. Only codes are made here; texts and error kinds are made above.

#include "platform/error_codes.h"

#include <cerrno>

namespace platform {
namespace {

struct CodeRange {
  uint32 first;
  uint32 last;
  int32 errno_value;
};

constexpr CodeRange kWinerrorToErrno[] = {
    {2, 3, ENOENT},      {15, 15, ENOENT},      {18, 18, ENOENT},     {53, 53, ENOENT},
    {67, 67, ENOENT},    {161, 161, ENOENT},    {206, 206, ENOENT},   {10, 10, E2BIG},
    {11, 11, ENOEXEC},   {188, 202, ENOEXEC},   {6, 6, EBADF},        {114, 114, EBADF},
    {130, 130, EBADF},   {128, 129, ECHILD},    {89, 89, EAGAIN},     {164, 164, EAGAIN},
    {215, 215, EAGAIN},  {7, 9, ENOMEM},        {1816, 1816, ENOMEM}, {5, 5, EACCES},
    {16, 16, EACCES},    {19, 34, EACCES},      {36, 36, EACCES},     {65, 65, EACCES},
    {82, 83, EACCES},    {108, 108, EACCES},    {132, 132, EACCES},   {158, 158, EACCES},
    {167, 167, EACCES},  {80, 80, EEXIST},      {183, 183, EEXIST},   {17, 17, EXDEV},
    {267, 267, ENOTDIR}, {4, 4, EMFILE},        {112, 112, ENOSPC},   {109, 109, EPIPE},
    {232, 232, EPIPE},   {145, 145, ENOTEMPTY},
};

}  // namespace

int32 errno_from_winerror(uint32 code) {
  for (const CodeRange& range : kWinerrorToErrno) {
    if (code >= range.first && code <= range.last) return range.errno_value;
  }
  return EINVAL;
}

}  // namespace platform
