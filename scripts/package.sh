#!/usr/bin/env bash
# Builds one preset and makes its packages with CPack, with a SHA256SUMS file beside them:
#   bash scripts/package.sh release   # build/release/packages: sixsum_<v>_amd64.deb, .tar.gz
#   bash scripts/package.sh mingw     # build/mingw/packages: sixsum-<v>-win64.zip
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
case "$preset" in
  release | mingw) ;;
  *) echo "usage: $0 [release|mingw]" >&2; exit 2 ;;
esac

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target sixsum
out="build/$preset/packages"
rm -rf "$out"
(cd "build/$preset" && cpack >/dev/null)
(cd "$out" && find . -maxdepth 1 -type f \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.zip' \) \
  -printf '%f\n' | LC_ALL=C sort | xargs sha256sum > SHA256SUMS)
echo "packages in $out:"
cat "$out/SHA256SUMS"
