#!/usr/bin/env bash
# Installs what the build needs on Debian 12. Run as root.
#
#   bash scripts/setup-debian.sh           the native build: compiler, CMake, OpenSSL, zlib,
#                                          xxHash, libdw, GoogleTest and Python for the tests
#   bash scripts/setup-debian.sh --tests   also what the whole test run needs: the mingw-w64
#                                          cross compiler and Wine for the Windows build (its
#                                          libcrypto and zlib are built later, when the mingw
#                                          preset is first configured), valgrind, clang for
#                                          the fuzz targets, faketime, and man-db, groff,
#                                          lintian and devscripts (hardening-check) for the
#                                          package tests
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
cd "$(dirname "$0")/.."

tests=false
case "${1:-}" in
  "") ;;
  --tests) tests=true ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

if $tests; then
  # The Windows build's libcrypto, zlib and winpthreads are built from Debian's source
  # packages (scripts/mingw-deps.sh, apt-get source), which needs deb-src entries. Where apt
  # has none, ours mirror its deb entries, and follow them on later runs; entries the machine
  # has of its own are left alone. A deb822 Signed-By may run over several lines: whole
  # stanzas are copied.
  ours=/etc/apt/sources.list.d/sixsum-deb-src
  if [ -e "$ours.sources" ] || [ -e "$ours.list" ] ||
     [ -z "$(apt-get indextargets 'Created-By: Sources')" ]; then
    rm -f "$ours.sources" "$ours.list"
    shopt -s nullglob
    lists=(/etc/apt/sources.list.d/*.list)
    [ ! -e /etc/apt/sources.list ] || lists+=(/etc/apt/sources.list)
    stanzas=$(awk -v RS= '/(^|\n)Types: deb(\n|$)/ { sub(/(^|\n)Types: deb/, "&-src"); print $0 "\n" }' \
      /dev/null /etc/apt/sources.list.d/*.sources)
    lines=$(sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /dev/null "${lists[@]}")
    note="# The deb-src twins of the deb entries, for apt-get source: sixsum's scripts/setup-debian.sh"
    [ -z "$stanzas" ] || printf '%s\n\n%s\n' "$note" "$stanzas" >"$ours.sources"
    [ -z "$lines" ] || printf '%s\n%s\n' "$note" "$lines" >"$ours.list"
  fi
fi

apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  build-essential cmake make g++ pkg-config \
  libssl-dev zlib1g-dev libxxhash-dev libdw-dev libbz2-dev liblzma-dev libgtest-dev \
  python3 ca-certificates >/dev/null
echo "native build dependencies installed"

if $tests; then
  # The memory checker, the fuzzing compiler, a fast clock for the status line's tests, what
  # the package tests read manual pages and check the .deb and the tool with, and the cross
  # compiler and Wine for the Windows build (whose libraries build-essential's dpkg-dev, perl
  # and make unpack and build).
  apt-get install -y -qq --no-install-recommends \
    valgrind clang libclang-rt-14-dev faketime man-db groff-base lintian devscripts git \
    g++-mingw-w64-x86-64-posix wine wine64 >/dev/null
  # No Wine prefix here: the Windows tests make their own in the build tree.
  echo "Windows cross-build and package-test dependencies installed"
fi
