#!/usr/bin/env bash
# Builds and tests every preset: the optimised native build, the sanitizer build, the fuzz
# targets (a short run of each) and the Windows executable, whose tests run under Wine; then
# makes the packages and tests them, and builds them again elsewhere to compare the bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Windows tests' own Wine prefix, in the mingw build tree (tests/CMakeLists.txt): the
# package tests run there too, and its server, which the tests start, is stopped however the
# run ends.
export WINEPREFIX="$PWD/build/mingw/wine-prefix"
# Whatever runs Windows code runs with HOME on an empty folder of its own, which must still
# be empty afterwards: a run that lost the prefix above would fall back to ~/.wine, and a
# clean machine has none (nor may the tests make one on a developer's).
windows_home=$(mktemp -d)
trap 'bash tests/wine_server.sh stop >/dev/null 2>&1 || true; rm -rf "$windows_home"' EXIT
home_untouched() {
  local left
  left=$(cd "$windows_home" && find . -mindepth 1 | head -n 20)
  if [ -n "$left" ]; then
    printf 'the Windows tests wrote into their empty HOME (%s):\n%s\n' "$windows_home" "$left" >&2
    return 1
  fi
}

for preset in release asan fuzz mingw; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  if [ "$preset" = mingw ]; then
    HOME="$windows_home" ctest --preset "$preset"
    home_untouched
  else
    ctest --preset "$preset"
  fi
done

echo "=== packages ==="
bash scripts/package.sh release
bash scripts/package.sh mingw
# The Windows package runs under Wine too: on one fully started server, as the tests do, and
# under the same guard.
HOME="$windows_home" bash tests/wine_server.sh start >/dev/null
HOME="$windows_home" bash tests/wine_server.sh guard \
  python3 tests/package/test_packages.py --native build/release/packages --windows build/mingw/packages
home_untouched
# The Windows build's pinned sources against the mirrors, and the same bytes built elsewhere.
bash tests/package/test_pinned_sources.sh
bash tests/package/test_reproducible.sh release mingw
