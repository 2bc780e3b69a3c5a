#!/usr/bin/env bash
# Builds and tests every preset: the optimised native build, the sanitizer build, the fuzz
# targets (a short run of each), and the
# Windows executable, whose tests run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Wine server started by the Windows tests is stopped however the run ends.
trap 'bash scripts/mingw-deps.sh wine-stop >/dev/null 2>&1 || true' EXIT

for preset in release asan fuzz mingw; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
