#!/usr/bin/env bash
# Installs what bench/bench.py measures with and against, from Debian's packages: hyperfine,
# GNU time, the peers (coreutils, openssl, rhash, and hashdeep for the audit), strace
# (per-pass times) and gnuplot (the plot). Run as root, once. The benchmark is never part of
# the tests or of CI.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  hyperfine time coreutils openssl rhash hashdeep strace gnuplot-nox python3 >/dev/null
echo "benchmark tools installed"
