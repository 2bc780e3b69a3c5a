# CMake toolchain file: cross-compile sixsum for 64-bit Windows with Debian's
# mingw-w64 GCC, linked statically against the Universal C Runtime (UCRT).
#
#   cmake -S . -B build-win64 \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# What it sets up:
#   * the -posix compiler variants (std::thread & co. via winpthreads),
#   * UCRT instead of mingw's default msvcrt.dll: a GCC specs file derived from
#     the compiler's own, with -lmsvcrt replaced by -lucrt, plus -D_UCRT so the
#     mingw-w64 headers declare the UCRT flavour of the C library,
#   * -static, so the .exe needs no DLL from the toolchain beside it,
#   * DWARF 4 debug info in Debug and RelWithDebInfo builds,
#   * Wine as CMAKE_CROSSCOMPILING_EMULATOR, so ctest can run the .exe.
#
# The C libraries linked into the .exe must be built for UCRT as well:
# OpenSSL's libcrypto, zlib, and winpthreads, which the -posix compilers link
# into every static C++ program (Debian's copy is built for msvcrt and does not
# link against the UCRT).  cmake/MingwDeps.cmake builds them and puts them on
# the link line, so include it in any project built with this file.
#
# Debian packages: g++-mingw-w64-x86-64-posix, wine, wine64
# (scripts/mingw-deps.sh install-packages installs them).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SIXSUM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SIXSUM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SIXSUM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SIXSUM_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw sysroot (and from the prefixes
# that MingwDeps.cmake prepends); build tools come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${SIXSUM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# --- UCRT specs file ---------------------------------------------------------
# Written into the build tree.  CMake reads this file again for every
# try_compile() project (with CMAKE_BINARY_DIR pointing at a scratch
# directory); those just get their own copy, while the flags cached in the
# main build tree keep pointing at the main copy.  The file is only rewritten
# when its content would change, so it does not trigger rebuilds.
find_program(SIXSUM_MINGW_GCC ${CMAKE_C_COMPILER})
if(NOT SIXSUM_MINGW_GCC)
  message(FATAL_ERROR
    "${CMAKE_C_COMPILER} not found. Install g++-mingw-w64-x86-64-posix "
    "(scripts/mingw-deps.sh install-packages).")
endif()
execute_process(
  COMMAND "${SIXSUM_MINGW_GCC}" -dumpspecs
  OUTPUT_VARIABLE _sixsum_specs
  RESULT_VARIABLE _sixsum_specs_rc)
if(NOT _sixsum_specs_rc EQUAL 0)
  message(FATAL_ERROR "${SIXSUM_MINGW_GCC} -dumpspecs failed")
endif()
# Only the whole word: a future -lmsvcrt-os must not become -lucrt-os.
string(REGEX REPLACE "-lmsvcrt([ \t\r\n])" "-lucrt\\1" _sixsum_specs "${_sixsum_specs}")
if(NOT _sixsum_specs MATCHES "-lucrt")
  message(FATAL_ERROR "no -lmsvcrt in the specs of ${SIXSUM_MINGW_GCC}; cannot switch it to UCRT")
endif()
set(SIXSUM_UCRT_SPECS "${CMAKE_BINARY_DIR}/ucrt.specs")
set(_sixsum_old_specs "")
if(EXISTS "${SIXSUM_UCRT_SPECS}")
  file(READ "${SIXSUM_UCRT_SPECS}" _sixsum_old_specs)
endif()
if(NOT _sixsum_old_specs STREQUAL _sixsum_specs)
  file(WRITE "${SIXSUM_UCRT_SPECS}" "${_sixsum_specs}")
endif()
unset(_sixsum_specs)
unset(_sixsum_old_specs)
unset(_sixsum_specs_rc)

# --- flags -------------------------------------------------------------------
# These only seed the CMAKE_<LANG>_FLAGS* cache entries of a new build tree.
# The specs file also has to reach the link step: CMake puts CMAKE_<LANG>_FLAGS
# on the link line too (GCC is the linker driver), so one place is enough.
# Quoted: the flags pass through a shell, and the build tree's path may hold a space.
set(CMAKE_C_FLAGS_INIT "\"-specs=${SIXSUM_UCRT_SPECS}\" -D_UCRT")
set(CMAKE_CXX_FLAGS_INIT "\"-specs=${SIXSUM_UCRT_SPECS}\" -D_UCRT")
# CMake appends its own -g to these; GCC keeps the DWARF version chosen here.
foreach(_sixsum_lang C CXX)
  set(CMAKE_${_sixsum_lang}_FLAGS_DEBUG_INIT "-gdwarf-4")
  set(CMAKE_${_sixsum_lang}_FLAGS_RELWITHDEBINFO_INIT "-gdwarf-4")
endforeach()
unset(_sixsum_lang)
# Fully static: libstdc++, libgcc, winpthreads and the CRT glue are linked in;
# the .exe then imports only Windows system DLLs and the UCRT (api-ms-win-crt-*).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# --- running the .exe ----------------------------------------------------------
# Tests and add_custom_command(... COMMAND <target>) run through Wine.
# WINEDEBUG=-all keeps Wine's own diagnostics ("fixme:...") off stderr, where
# they would mix with the program's output; run wine by hand to debug it.
# The Wine prefix should exist beforehand: scripts/mingw-deps.sh wine-init.
find_program(SIXSUM_WINE wine)
if(SIXSUM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all ${SIXSUM_WINE})
else()
  message(WARNING "wine not found: the Windows executables can be built but not run "
                  "(install wine and wine64: scripts/mingw-deps.sh install-packages)")
endif()
