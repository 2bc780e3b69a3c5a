#!/usr/bin/env bash
# Installs what both builds and their tests need on Debian 12: the native toolchain and
# libraries, and for the Windows build the mingw-w64 cross compiler and Wine (the cross-built
# libcrypto and zlib are made later, when the mingw preset is first configured). Run as root.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
cd "$(dirname "$0")/.."

apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  build-essential cmake make g++ pkg-config \
  libssl-dev zlib1g-dev libdw-dev libgtest-dev \
  python3 ca-certificates >/dev/null
# The memory checker and the fuzzing compiler of the test suite.
apt-get install -y -qq --no-install-recommends valgrind clang libclang-rt-14-dev >/dev/null
echo "native build dependencies installed"

bash scripts/mingw-deps.sh install-packages
bash scripts/mingw-deps.sh wine-init
echo "Windows cross-build dependencies installed"
