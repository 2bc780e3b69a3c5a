#!/usr/bin/env bash
# The coverage build's bracket around its tests (ctest --preset coverage):
#   coverage.sh reset  SOURCE BUILD   forgets the counts of earlier runs
#   coverage.sh report SOURCE BUILD   prints, per file of src/, the lines and then the
#                                     branches that the tests ran
# Branches that only the compiler made (exception clean-ups, throws) are left out: they are
# the language's, not the program's decisions.
set -euo pipefail
action=$1 source=$2 build=$3
case "$action" in
  reset)
    find "$build" -name '*.gcda' -delete ;;
  report)
    if ! command -v gcovr >/dev/null; then
      echo "coverage.sh: gcovr not found (Debian: apt-get install gcovr)" >&2
      exit 1
    fi
    common=(--root "$source" --filter "$source/src/" --object-directory "$build"
            --exclude-unreachable-branches --exclude-throw-branches)
    gcovr "${common[@]}"
    gcovr "${common[@]}" --branches ;;
  *)
    echo "usage: $0 reset|report SOURCE BUILD" >&2; exit 2 ;;
esac
