#!/usr/bin/env bash
# One Wine server for the whole test run of the Windows build.
#
#   wine_server.sh start SOURCE_DIR   prepares the prefix, starts a persistent server and
#                                     boots it (its system processes up) with one program run
#   wine_server.sh stop               stops that server and waits until it is gone
#
# Left to itself, Wine starts a server with the first program of a prefix and ends it three
# seconds after the last one: a test suite that starts Windows programs one after another
# keeps meeting a server that is just coming up (starting services.exe, winedevice.exe and
# the rest) or going down. A program started in that moment, or a program that starts
# another one then, can fail in ways no test means: CreateProcessW failing with error 1359
# (ERROR_INTERNAL_ERROR, the child died before it finished starting) was one. CTest runs
# "start" before the first test that runs Windows code and "stop" after the last one, so
# every test meets the same, fully started server.
#
# The prefix is ${WINEPREFIX:-~/.wine}, as for Wine itself.
set -euo pipefail

command=${1:?usage: wine_server.sh start SOURCE_DIR | stop}
export WINEDEBUG=-all

case "$command" in
  start)
    source_dir=${2:?usage: wine_server.sh start SOURCE_DIR}
    # Created or brought up to date, and the server that did it gone.
    bash "$source_dir/scripts/mingw-deps.sh" wine-init
    # A server left over from an earlier run that was cut short is stopped first, so that
    # the one started here is known to be persistent.
    wineserver -k 2>/dev/null || true
    wineserver -w
    # The server detaches by itself once it listens; its standard streams must not hold
    # CTest's pipes open for as long as it lives.
    wineserver -p </dev/null >/dev/null 2>&1
    # The first program brings up the prefix's system processes; they stay with the server.
    env -u DISPLAY -u WAYLAND_DISPLAY wine cmd.exe /c exit </dev/null >/dev/null 2>&1
    echo "Wine server running for ${WINEPREFIX:-$HOME/.wine}"
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    wineserver -w
    echo "Wine server stopped for ${WINEPREFIX:-$HOME/.wine}"
    ;;
  *)
    echo "usage: wine_server.sh start SOURCE_DIR | stop" >&2
    exit 2
    ;;
esac
