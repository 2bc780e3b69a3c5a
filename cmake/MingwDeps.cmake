# MingwDeps.cmake: libcrypto (OpenSSL 3), zlib and a UCRT winpthreads for the
# Windows cross build.
#
# Include this from the top-level CMakeLists.txt when cross-compiling with
# cmake/mingw-w64-x86_64.cmake, *before* the find_package() calls:
#
#   list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_SOURCE_DIR}/cmake")
#   if(CMAKE_CROSSCOMPILING AND WIN32)
#     include(MingwDeps)
#   endif()
#   find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
#   find_package(ZLIB REQUIRED)
#   target_link_libraries(sixsum PRIVATE OpenSSL::Crypto ZLIB::ZLIB)
#
# At configure time it runs scripts/mingw-deps.sh build, which builds static
# UCRT versions of libcrypto, zlib and winpthreads from Debian's source
# packages into ~/.cache/sixsum/mingw-ucrt-<openssl>-<zlib>/ the first time
# (about five minutes) and returns at once when that build is already there.
# It then points FindOpenSSL and FindZLIB at that prefix, and puts the prefix's
# lib/ on every link line (-L): GCC's driver links -lpthread into each static
# C++ program, and it must find the UCRT winpthreads there before Debian's
# msvcrt one in the mingw sysroot.  Without this module any C++ program that
# uses the standard library (std::string is enough) fails to link with the
# toolchain file: undefined reference to `_setjmp'.
#
# Set SIXSUM_MINGW_DEPS_PREFIX (cache variable) to use a prefix built some
# other way; the script is then not run.  It must hold include/ and lib/ with
# libcrypto.a, libz.a and libpthread.a built for UCRT.
#
# Variables it sets:
#   SIXSUM_MINGW_DEPS_DIR     the prefix in use
#   OPENSSL_ROOT_DIR, OPENSSL_USE_STATIC_LIBS   read by FindOpenSSL
#   ZLIB_ROOT, ZLIB_USE_STATIC_LIBS             read by FindZLIB
#   SIXSUM_MINGW_SYSTEM_LIBS  Windows import libraries libcrypto calls into:
#                             ws2_32 crypt32 advapi32 user32.  OpenSSL::Crypto
#                             already carries ws2_32 and crypt32 (FindOpenSSL
#                             adds them for static Windows builds) and CMake
#                             links advapi32 and user32 by default, so linking
#                             OpenSSL::Crypto is enough; the list is there for
#                             anything linking ${OPENSSL_CRYPTO_LIBRARY} by path.

include_guard(GLOBAL)

if(NOT (CMAKE_CROSSCOMPILING AND WIN32))
  message(FATAL_ERROR
    "MingwDeps.cmake is for the Windows cross build only "
    "(configure with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)")
endif()

set(SIXSUM_MINGW_DEPS_PREFIX "" CACHE PATH
  "Prefix with UCRT builds of libcrypto, zlib, winpthreads; empty: build them with scripts/mingw-deps.sh")

if(SIXSUM_MINGW_DEPS_PREFIX)
  set(SIXSUM_MINGW_DEPS_DIR "${SIXSUM_MINGW_DEPS_PREFIX}")
else()
  find_program(SIXSUM_BASH bash REQUIRED)
  get_filename_component(_sixsum_deps_script
    "${CMAKE_CURRENT_LIST_DIR}/../scripts/mingw-deps.sh" ABSOLUTE)
  message(STATUS "Windows dependencies: running scripts/mingw-deps.sh build")
  # The script prints the prefix alone on stdout; its progress messages go to
  # stderr, which is left attached so a first-time build shows what it does.
  execute_process(
    COMMAND "${SIXSUM_BASH}" "${_sixsum_deps_script}" build
    OUTPUT_VARIABLE _sixsum_deps_out
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _sixsum_deps_rc)
  if(NOT _sixsum_deps_rc EQUAL 0)
    message(FATAL_ERROR
      "scripts/mingw-deps.sh build failed (exit status ${_sixsum_deps_rc}); see the "
      "messages above. On a new machine run 'scripts/mingw-deps.sh' as root first.")
  endif()
  # Last line of stdout, should anything else ever get printed there.
  string(REGEX REPLACE "^.*\n" "" SIXSUM_MINGW_DEPS_DIR "${_sixsum_deps_out}")
  unset(_sixsum_deps_out)
  unset(_sixsum_deps_rc)
  unset(_sixsum_deps_script)
endif()

foreach(_sixsum_f include/openssl/opensslv.h include/zlib.h
                 lib/libcrypto.a lib/libz.a lib/libpthread.a lib/libwinpthread.a)
  if(NOT EXISTS "${SIXSUM_MINGW_DEPS_DIR}/${_sixsum_f}")
    message(FATAL_ERROR "${SIXSUM_MINGW_DEPS_DIR}/${_sixsum_f} is missing")
  endif()
endforeach()
unset(_sixsum_f)
message(STATUS "Windows dependencies: ${SIXSUM_MINGW_DEPS_DIR}")

# find_path()/find_library() results are cached.  When the prefix changes
# (a newer Debian source version was built, or another prefix was given),
# forget the old results so they are looked up again in the new place.
# LIB_EAY/SSL_EAY are the names FindOpenSSL caches on MinGW.
if(DEFINED _SIXSUM_MINGW_DEPS_LAST_DIR
   AND NOT _SIXSUM_MINGW_DEPS_LAST_DIR STREQUAL SIXSUM_MINGW_DEPS_DIR)
  foreach(_sixsum_v
      OPENSSL_INCLUDE_DIR OPENSSL_CRYPTO_LIBRARY OPENSSL_SSL_LIBRARY LIB_EAY SSL_EAY
      ZLIB_INCLUDE_DIR ZLIB_LIBRARY ZLIB_LIBRARY_RELEASE ZLIB_LIBRARY_DEBUG)
    unset(${_sixsum_v} CACHE)
  endforeach()
  unset(_sixsum_v)
endif()
set(_SIXSUM_MINGW_DEPS_LAST_DIR "${SIXSUM_MINGW_DEPS_DIR}" CACHE INTERNAL "")

# The toolchain file restricts library/header searches to CMAKE_FIND_ROOT_PATH;
# putting the prefix first there makes it searchable and wins over anything in
# the mingw sysroot (Debian's libz-mingw-w64-dev is built for msvcrt).
list(PREPEND CMAKE_FIND_ROOT_PATH "${SIXSUM_MINGW_DEPS_DIR}")
set(OPENSSL_ROOT_DIR "${SIXSUM_MINGW_DEPS_DIR}")
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_ROOT "${SIXSUM_MINGW_DEPS_DIR}")
set(ZLIB_USE_STATIC_LIBS ON)

set(SIXSUM_MINGW_SYSTEM_LIBS ws2_32 crypt32 advapi32 user32)

# -L for the UCRT winpthreads (see the top of this file).  Set as normal
# variables, they hold for every target defined after this point, in this
# directory and those added below it, and for later try_compile() checks;
# the cache entries the user sees are left as they are.
foreach(_sixsum_kind EXE SHARED MODULE)
  string(APPEND CMAKE_${_sixsum_kind}_LINKER_FLAGS " -L${SIXSUM_MINGW_DEPS_DIR}/lib")
endforeach()
unset(_sixsum_kind)
