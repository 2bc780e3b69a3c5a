#!/usr/bin/env bash
# Only src/platform/ may include OS headers or ask which OS it is built for; the entry
# points are the one exception, picked by file name rather than by #ifdef.
set -euo pipefail
cd "$(dirname "$0")/.."
found=$(grep -rnE '#\s*include\s*<(windows|io|dbghelp|unistd|signal|fcntl|elfutils/[a-z]+|libunwind|sys/[a-z]+)\.h>|defined\(_WIN32\)|#\s*ifn?def\s+_WIN32' \
  src --include='*.cpp' --include='*.h' | grep -vE '^src/platform/|^src/main/entry_' || true)
if [ -n "$found" ]; then
  echo "OS-specific code outside src/platform/:"
  echo "$found"
  exit 1
fi
echo "platform boundary holds"
