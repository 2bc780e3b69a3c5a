#!/usr/bin/env bash
# Only src/platform/ may know the OS. Everywhere else in src/ and tests/ an include is let
# through only if it is on the list below, and no preprocessor line may ask which OS, C
# runtime or compiler the build is for:
#   - <...> names a header of the C or C++ standard library, or one of the few third-party
#     headers a given place may use (GoogleTest in the unit tests; OpenSSL, zlib and xxHash
#     in the digest layer; OpenSSL in tests/unit/digest_test.cpp too, which makes the
#     library fail on purpose to see how its failures are reported);
#   - "..." names one of our own files (from the including file's folder or from src/), and
#     not one of the platform's OS-specific halves (src/platform/posix/, src/platform/win32/).
# The platform's own interface (the headers at the top of src/platform/) is read too: every
# layer above includes it.
#
# Code that is for one OS by its name is picked by CMake by that name, never by #ifdef, and
# may include its OS's headers: the two entry points (src/frame/entry_posix.cpp,
# src/frame/entry_win32.cpp) and, in tests/, files named *_posix.*, *_win32.*, *_posix_*,
# *_win32_* or kept in a folder posix/ or win32/. They may not test the OS either.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(find src tests -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) |
                       LC_ALL=C sort)
checked=()
for f in "${sources[@]}"; do
  case "$f" in
    src/platform/*/*) ;;  # the OS-specific code itself
    *) checked+=("$f") ;;
  esac
done
if [ "${#checked[@]}" -lt 20 ]; then
  echo "only ${#checked[@]} source files found below $(pwd)/src and tests: not the source tree?"
  exit 1
fi

# The first input is the list of our own files, for the quoted includes; then the files read.
awk -v standard_headers="
  algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex
  concepts condition_variable coroutine deque exception execution expected filesystem
  flat_map flat_set format forward_list fstream functional future generator
  initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale
  map mdspan memory memory_resource mutex new numbers numeric optional ostream print queue
  random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location
  span spanstream sstream stack stacktrace stdexcept stdfloat stop_token streambuf string
  string_view strstream syncstream system_error text_encoding thread tuple type_traits
  typeindex typeinfo unordered_map unordered_set utility valarray variant vector version

  cassert ccomplex cctype cerrno cfenv cfloat cinttypes ciso646 climits clocale cmath
  csetjmp csignal cstdalign cstdarg cstdbool cstddef cstdint cstdio cstdlib cstring
  ctgmath ctime cuchar cwchar cwctype

  assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h locale.h
  math.h setjmp.h signal.h stdalign.h stdarg.h stdatomic.h stdbit.h stdbool.h stdckdint.h
  stddef.h stdint.h stdio.h stdlib.h stdnoreturn.h string.h tgmath.h threads.h time.h
  uchar.h wchar.h wctype.h
" -v os_macros="
  _WIN32 _WIN64 WIN32 _WINDOWS __WIN32__ __WINDOWS__ __CYGWIN__ __MINGW32__ __MINGW64__
  _MSC_VER _UCRT __linux__ __linux linux __gnu_linux__ __GLIBC__ __unix__ __unix unix
  _POSIX_VERSION __APPLE__ __MACH__ __FreeBSD__ __NetBSD__ __OpenBSD__ __DragonFly__ __sun
  __ANDROID__ __EMSCRIPTEN__
" '
function basename_of(path) { sub(/.*\//, "", path); return path }
function dirname_of(path) { if (path !~ /\//) return "."; sub(/\/[^\/]*$/, "", path); return path }

# a/b/../c -> a/c; "" when it climbs out of the tree.
function normalise(path,    parts, n, i, out, depth, kept) {
  n = split(path, parts, "/")
  depth = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == "..") { if (depth == 0) return ""; depth--; continue }
    kept[++depth] = parts[i]
  }
  out = ""
  for (i = 1; i <= depth; i++) out = out (i > 1 ? "/" : "") kept[i]
  return out
}

function fail(message) {
  printf "%s:%d: %s\n    %s\n", FILENAME, start_line, message, directive
  failures++
}

# A file for one OS by its name or folder, which may include the headers of that OS.
function for_one_os(path,    name) {
  if (path ~ /^src\/app\/entry_(posix|win32)\.cpp$/) return 1
  if (path !~ /^tests\//) return 0
  name = basename_of(path)
  return name ~ /_(posix|win32)[._]/ || path ~ /\/(posix|win32)\//
}

# The third-party headers a place may use above the platform.
function third_party_allowed(header, path) {
  if (header == "gtest/gtest.h") return path ~ /^tests\/unit\//
  if (header == "zlib.h" || header == "xxhash.h") return path ~ /^src\/digest\//
  if (header ~ /^openssl\/[a-z0-9_]+\.h$/)
    return path ~ /^src\/digest\// || path == "tests/unit/digest_test.cpp"
  return 0
}

function check_system_header(header) {
  if (header in standard || third_party_allowed(header, FILENAME) || os_file) return
  fail("<" header "> is not a standard C or C++ header, nor a third-party one used here")
}

function check_own_header(header,    candidates, n, i, target) {
  n = 0
  if (header !~ /^\//) { candidates[++n] = dirname_of(FILENAME) "/" header; candidates[++n] = "src/" header }
  for (i = 1; i <= n; i++) {
    target = normalise(candidates[i])
    if (target == "" || !(target in ours)) continue
    if (target ~ /^src\/platform\/[^\/]+\// && !os_file)
      fail("\"" header "\" is OS-specific code of the platform (" target ")")
    return
  }
  fail("\"" header "\" is none of our files")
}

function check_directive(text,    rest, header, word, n, i, words) {
  if (text ~ /^#[ \t]*include(_next)?[ \t]*</) {
    header = text; sub(/^#[ \t]*include(_next)?[ \t]*</, "", header); sub(/>.*/, "", header)
    check_system_header(header)
    return
  }
  if (text ~ /^#[ \t]*include(_next)?[ \t]*"/) {
    header = text; sub(/^#[ \t]*include(_next)?[ \t]*"/, "", header); sub(/".*/, "", header)
    check_own_header(header)
    return
  }
  if (text ~ /^#[ \t]*include/) { fail("an include whose name is made by a macro"); return }
  # __has_include(<...>) asks about the system as surely as an OS macro does.
  rest = text
  while (match(rest, /__has_include(_next)?[ \t]*\([ \t]*[<"][^>"]*[>"]/)) {
    header = substr(rest, RSTART, RLENGTH); rest = substr(rest, RSTART + RLENGTH)
    sub(/^[^<"]*[<"]/, "", header); sub(/[>"]$/, "", header)
    check_system_header(header)
  }
  # Any other directive that names the OS, its C runtime or its compiler.
  n = split(text, words, /[^A-Za-z0-9_]+/)
  for (i = 1; i <= n; i++) {
    word = words[i]
    if (word in os_macro) fail(word " asks which OS or compiler this is built for")
  }
}

BEGIN {
  n = split(standard_headers, list, /[ \t\n]+/)
  for (i = 1; i <= n; i++) if (list[i] != "") standard[list[i]] = 1
  n = split(os_macros, list, /[ \t\n]+/)
  for (i = 1; i <= n; i++) if (list[i] != "") os_macro[list[i]] = 1
}

NR == FNR { ours[$0] = 1; next }

FNR == 1 { os_file = for_one_os(FILENAME); directive = ""; read_files++ }

# A directive, with its continuation lines joined.
directive != "" || /^[ \t]*#/ {
  if (directive == "") start_line = FNR
  line = $0
  continued = sub(/\\[ \t\r]*$/, "", line)
  directive = directive line
  if (continued) next
  text = directive
  sub(/^[ \t]*#[ \t]*/, "#", text)
  sub(/[ \t]*\/\/.*$/, "", text)
  check_directive(text)
  directive = ""
}

END {
  if (failures > 0) {
    printf "%d place(s) above know the OS outside src/platform/ (%d files read)\n", failures, read_files
    exit 1
  }
  printf "platform boundary holds (%d files read)\n", read_files
}
' <(printf '%s\n' "${sources[@]}") "${checked[@]}"
