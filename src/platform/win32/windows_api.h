#pragma once

// The one header that brings in the Windows and C runtime declarations.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: these expect its types.
#include <dbghelp.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <winternl.h>
