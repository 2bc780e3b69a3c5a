#!/usr/bin/env bash
# The Wine prefix and one Wine server for the whole test run of the Windows build.
#
#   wine_server.sh init    creates the prefix, or brings it up to date after a Wine upgrade
#   wine_server.sh start   does that, starts a persistent server and boots it (its system
#                          processes up) with one program run
#   wine_server.sh stop    stops that server and waits until it is gone
#   wine_server.sh guard COMMAND...
#                          runs the command, which must meet that server, and fails it when
#                          the server did not live through it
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
# A client whose server is stopped under it (`wineserver -k`, from this run or any other on
# the same prefix) ends with status 0 and no output, which a test of a silent success cannot
# tell from one: the tests run on a prefix of their own, and "guard" fails a test in whose
# time the server went away or was replaced.
#
# The prefix is $WINEPREFIX, which must be set: never the user's ~/.wine, whose server other
# programs share.
set -euo pipefail

usage="usage: wine_server.sh init | start | stop | guard COMMAND..."
export WINEDEBUG=-all
# Wine's menu builder writes menu entries and file types into the user's home (~/.config,
# ~/.local) whenever a prefix boots; the tests never touch the user's home. Every Windows
# program of the tests runs under this script (start, guard), so they all go without it.
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
prefix=${WINEPREFIX:?set WINEPREFIX to the prefix the tests run on, wine-prefix in the build tree}

# Wine creates or updates its prefix at the first run after an install or upgrade, and says
# so on standard error even with WINEDEBUG=-all: left to the first test, that would land in
# its output. Wine keeps the time of the wine.inf it last applied in .update-timestamp
# ("disable" turns updates off): another time means the next run updates the prefix.
current() {
  local stamp
  stamp=$(tr -d '[:space:]' 2>/dev/null <"$prefix/.update-timestamp") && [ -f "$prefix/system.reg" ] &&
    { [ "$stamp" = disable ] || [ "$stamp" = "$(stat -c %Y /usr/share/wine/wine.inf)" ]; }
}

init() {
  current && return
  local mode=--init log
  [ -f "$prefix/system.reg" ] && mode=--update
  echo "preparing the Wine prefix $prefix (wineboot $mode)" >&2
  # Console programs need no display. Without mscoree and mshtml, wineboot does not try to
  # install Mono and Gecko (not packaged in Debian, and no network for them).
  log=$(mktemp)
  env -u DISPLAY -u WAYLAND_DISPLAY WINEDLLOVERRIDES="mscoree,mshtml=;$WINEDLLOVERRIDES" \
    wineboot "$mode" </dev/null >"$log" 2>&1 ||
    { cat "$log" >&2; echo "wineboot $mode failed" >&2; exit 1; }
  rm -f "$log"
  # wineboot returns before everything is written; the server's end says it is.
  wineserver -w
  current || { echo "wineboot did not set up $prefix" >&2; exit 1; }
}

# The process id of the server of this prefix, or nothing when none runs. A server works in
# a folder named after the prefix's device and inode numbers, server-<dev>-<inode> in hex,
# below a folder of the user's in /tmp (whose name differs between Wine's builds); clients
# only pass through it.
server_pid() {
  local folder proc
  [ -d "$prefix" ] || return 0
  folder=server-$(stat -c '%d %i' "$prefix" | { read -r d i; printf '%x-%x' "$d" "$i"; })
  for proc in /proc/[0-9]*; do
    case $(cat "$proc/comm" 2>/dev/null) in
      wineserver*)
        if [ "$(basename -- "$(readlink "$proc/cwd" 2>/dev/null)")" = "$folder" ]; then
          echo "${proc#/proc/}"
          return
        fi
        ;;
    esac
  done
}

case "${1:?$usage}" in
  init)
    init
    echo "Wine prefix ready: $prefix"
    ;;
  start)
    # Created or brought up to date, and the server that did it gone.
    init
    # A server left over from an earlier run that was cut short is stopped first, so that
    # the one started here is known to be persistent.
    wineserver -k 2>/dev/null || true
    wineserver -w
    # The server detaches by itself once it listens; its standard streams must not hold
    # CTest's pipes open for as long as it lives.
    wineserver -p </dev/null >/dev/null 2>&1
    # The first program brings up the prefix's system processes; they stay with the server.
    env -u DISPLAY -u WAYLAND_DISPLAY wine cmd.exe /c exit </dev/null >/dev/null 2>&1
    echo "Wine server running for $prefix"
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    wineserver -w
    echo "Wine server stopped for $prefix"
    ;;
  guard)
    shift
    [ "$#" -gt 0 ] || { echo "$usage" >&2; exit 2; }
    before=$(server_pid)
    [ -n "$before" ] || { echo "no Wine server runs for $prefix: 'wine_server.sh start' first" >&2; exit 1; }
    status=0
    "$@" || status=$?
    after=$(server_pid)
    if [ "$after" != "$before" ]; then
      echo "the Wine server of $prefix (process $before) did not live through this run" \
        "(now: ${after:-none}): a client that lost it ends with status 0 and no output," \
        "so nothing it seemed to do counts" >&2
      exit 1
    fi
    exit "$status"
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
