# CMake toolchain file: sixsum for 64-bit Windows with Debian's mingw-w64 GCC, linked
# statically against the Universal C Runtime (UCRT); the mingw preset uses it. It chooses the
# -posix compilers (std::thread through winpthreads), swaps mingw's default msvcrt.dll for the
# UCRT, links -static (the .exe needs no DLL of the toolchain beside it), writes DWARF 4 debug
# information and runs the .exe under Wine. The C libraries linked in must be built for the
# UCRT too: cmake/MingwDeps.cmake provides them. Debian packages: see
# scripts/setup-debian.sh --tests.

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
# The compiler's own specs with -lmsvcrt replaced by -lucrt, in the build tree, written by the
# script that builds the C libraries linked in (scripts/mingw-deps.sh), so that both are linked
# against the same runtime by one rewrite. CMake reads this file again for every try_compile()
# project (CMAKE_BINARY_DIR a scratch folder), which gets a copy of its own; the flags cached in
# the main build tree keep the main copy. The script leaves a file that already holds the specs
# untouched, so that it does not trigger rebuilds.
find_program(SIXSUM_MINGW_GCC ${CMAKE_C_COMPILER})
if(NOT SIXSUM_MINGW_GCC)
  message(FATAL_ERROR
    "${CMAKE_C_COMPILER} not found: run scripts/setup-debian.sh --tests as root")
endif()
set(SIXSUM_UCRT_SPECS "${CMAKE_BINARY_DIR}/ucrt.specs")
execute_process(
  COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../scripts/mingw-deps.sh" ucrt-specs "${SIXSUM_UCRT_SPECS}"
  COMMAND_ERROR_IS_FATAL ANY)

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
# The tests run on a Wine prefix of their own in the build tree (tests/CMakeLists.txt).
find_program(SIXSUM_WINE wine)
if(SIXSUM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all ${SIXSUM_WINE})
else()
  message(WARNING "wine not found: the Windows executables can be built but not run "
                  "(install wine and wine64: scripts/setup-debian.sh --tests)")
endif()
