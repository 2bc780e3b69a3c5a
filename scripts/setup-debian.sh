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

apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  build-essential cmake make g++ pkg-config \
  libssl-dev zlib1g-dev libxxhash-dev libdw-dev libbz2-dev liblzma-dev libgtest-dev \
  python3 ca-certificates >/dev/null
echo "native build dependencies installed"

if $tests; then
  # The memory checker, the fuzzing compiler, a fast clock for the status line's tests, and
  # what the package tests read manual pages and check the .deb and the tool with.
  apt-get install -y -qq --no-install-recommends \
    valgrind clang libclang-rt-14-dev faketime man-db groff-base lintian devscripts git \
    >/dev/null
  bash scripts/mingw-deps.sh install-packages
  bash tests/wine_server.sh init
  echo "Windows cross-build and package-test dependencies installed"
fi
