#!/usr/bin/env bash
# The same commit gives the same package bytes wherever and whenever it is built: builds the
# packages again in a clone at another path, later, with another umask and time zone, and
# compares its SHA256SUMS with those of the packages already built here.
#
#   tests/package/test_reproducible.sh [PRESET...]    # default: release mingw
#
# Run scripts/package.sh for each preset first. A tree with uncommitted changes is skipped:
# its clone would build another tree.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
[ "$#" -gt 0 ] || set -- release mingw

if [ -n "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
  echo "skipped: the work tree has uncommitted changes"
  echo "0 passed, 0 failed, $# skipped"
  exit 0
fi
for preset in "$@"; do
  [ -f "$top/build/$preset/packages/SHA256SUMS" ] ||
    { echo "no packages in build/$preset/packages: run scripts/package.sh $preset first" >&2; exit 2; }
done

scratch=$(mktemp -d /tmp/sixsum-again.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
clone="$scratch/another place/sixsum"
git clone -q --no-local "$top" "$clone"
git -C "$clone" checkout -q --detach "$(git -C "$top" rev-parse HEAD)"

passed=0 failed=0
for preset in "$@"; do
  (cd "$clone" && umask 0027 && TZ=Pacific/Kiritimati bash scripts/package.sh "$preset") \
    >"$scratch/$preset.log" 2>&1 ||
    { tail -n 30 "$scratch/$preset.log" >&2; echo "FAIL $preset: the second build failed"; exit 1; }
  if cmp -s "$top/build/$preset/packages/SHA256SUMS" "$clone/build/$preset/packages/SHA256SUMS"; then
    echo "ok   $preset: the same bytes"; passed=$((passed + 1))
  else
    echo "FAIL $preset: the packages differ"
    diff "$top/build/$preset/packages/SHA256SUMS" "$clone/build/$preset/packages/SHA256SUMS" || true
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
