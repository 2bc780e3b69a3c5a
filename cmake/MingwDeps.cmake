# The Windows build's libcrypto, zlib and winpthreads, built for the UCRT. Included before
# find_package(OpenSSL) and find_package(ZLIB) when cross-compiling for Windows.
#
# scripts/mingw-deps.sh builds them once per machine into a prefix in the user's cache (a few
# minutes the first time, at once afterwards) and prints where. FindOpenSSL and FindZLIB look
# there first, and its lib/ goes on every link line: GCC's driver links -lpthread into each
# static C++ program, and it must find the UCRT winpthreads there before Debian's msvcrt one
# in the mingw sysroot, or anything using the C++ library fails to link (`_setjmp').

include_guard(GLOBAL)

find_program(SIXSUM_BASH bash REQUIRED)
message(STATUS "Windows dependencies: running scripts/mingw-deps.sh build")
# Progress goes to standard error, left attached so that a first build shows what it does.
execute_process(
  COMMAND "${SIXSUM_BASH}" "${CMAKE_CURRENT_LIST_DIR}/../scripts/mingw-deps.sh" build
  OUTPUT_VARIABLE SIXSUM_MINGW_DEPS_DIR
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _sixsum_rc)
if(NOT _sixsum_rc EQUAL 0)
  message(FATAL_ERROR "scripts/mingw-deps.sh build failed (exit status ${_sixsum_rc}): see above")
endif()
unset(_sixsum_rc)
message(STATUS "Windows dependencies: ${SIXSUM_MINGW_DEPS_DIR}")

# find_path() and find_library() cache what they found: when the prefix changes (new pinned
# versions), forget the old results so that they are looked up in the new one. LIB_EAY and
# SSL_EAY are the names FindOpenSSL caches on MinGW.
if(DEFINED _SIXSUM_MINGW_DEPS_LAST_DIR
   AND NOT _SIXSUM_MINGW_DEPS_LAST_DIR STREQUAL SIXSUM_MINGW_DEPS_DIR)
  foreach(_sixsum_v OPENSSL_INCLUDE_DIR OPENSSL_CRYPTO_LIBRARY OPENSSL_SSL_LIBRARY LIB_EAY
                    SSL_EAY ZLIB_INCLUDE_DIR ZLIB_LIBRARY ZLIB_LIBRARY_RELEASE ZLIB_LIBRARY_DEBUG)
    unset(${_sixsum_v} CACHE)
  endforeach()
  unset(_sixsum_v)
endif()
set(_SIXSUM_MINGW_DEPS_LAST_DIR "${SIXSUM_MINGW_DEPS_DIR}" CACHE INTERNAL "")

# The toolchain file confines library and header searches to CMAKE_FIND_ROOT_PATH: the prefix
# first there wins over the mingw sysroot (whose libz-mingw-w64-dev is built for msvcrt).
list(PREPEND CMAKE_FIND_ROOT_PATH "${SIXSUM_MINGW_DEPS_DIR}")
set(OPENSSL_ROOT_DIR "${SIXSUM_MINGW_DEPS_DIR}")
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_ROOT "${SIXSUM_MINGW_DEPS_DIR}")
set(ZLIB_USE_STATIC_LIBS ON)

# As normal variables, these hold for every target defined after this point and for later
# try_compile() checks, while the cache entries the user sees stay as they are.
foreach(_sixsum_kind EXE SHARED MODULE)
  string(APPEND CMAKE_${_sixsum_kind}_LINKER_FLAGS " -L${SIXSUM_MINGW_DEPS_DIR}/lib")
endforeach()
unset(_sixsum_kind)
