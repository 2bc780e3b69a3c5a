#!/usr/bin/env bash
# The Windows build's libcrypto and zlib come from pinned source versions whose files are
# checked against recorded SHA-256 sums. Against the configured mirrors: the pinned zlib
# downloads and passes; a changed sum, and a version the mirrors do not offer, each stop
# the script with a message that says so. (zlib's source is small; openssl's is fetched when
# its libraries are built.)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script="$here/../../scripts/mingw-deps.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

expect() {  # expect NAME STATUS PATTERN -- COMMAND...
  local name=$1 status=$2 pattern=$3 out rc=0
  shift 4
  out=$("$@" 2>&1) || rc=$?
  if [ "$rc" -ne "$status" ] || ! grep -q -- "$pattern" <<<"$out"; then
    echo "FAIL $name: status $rc (wanted $status), output:"; echo "$out" | tail -n 8
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# The cache folder is named after the pinned versions, then the recipe that built them.
pinned=$(awk '$1 == "zlib" && NF == 2 { print $2 }' <<<"$(sed -n '/^readonly PINNED_SOURCES="/,/^"/p' "$script")")
expect "prefix names the pinned versions" 0 "-${pinned#*:}-r[0-9][0-9]*\$" -- bash "$script" prefix

expect "pinned zlib downloads and matches" 0 "matches its recorded SHA-256" -- \
  bash "$script" fetch-sources "$scratch/good" zlib

# A copy of the script with one recorded sum changed.
sed -E '/zlib_.*\.orig\.tar/ s/^[0-9a-f]/0/; /zlib_.*\.orig\.tar/ s/^0(.)/1\1/' "$script" >"$scratch/changed-sum.sh"
cmp -s "$script" "$scratch/changed-sum.sh" && { echo "FAIL: the sum was not changed"; exit 1; }
expect "a changed sum stops the download" 1 "differ from their recorded SHA-256" -- \
  bash "$scratch/changed-sum.sh" fetch-sources "$scratch/changed" zlib

# A copy with a version no mirror offers.
sed -E 's/^zlib [^ ]+$/zlib 1:0.0.1-1/' "$script" >"$scratch/gone.sh"
expect "a version no longer offered is named" 1 "zlib 1:0.0.1-1 is no longer offered" -- \
  bash "$scratch/gone.sh" fetch-sources "$scratch/gone" zlib

echo "$((4 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
