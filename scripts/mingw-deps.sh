#!/usr/bin/env bash
# Windows (x86_64, UCRT) cross-build dependencies for sixsum.
#
# The Windows build of sixsum is a single static .exe linked against the
# Universal C Runtime (UCRT).  Debian's mingw-w64 compilers default to the old
# msvcrt.dll runtime and Debian's prebuilt mingw zlib is built for msvcrt, so
# this script cross-builds the C libraries that end up in the .exe from
# Debian's own source packages, with a GCC specs file that swaps -lmsvcrt for
# -lucrt:
#   - zlib (static libz.a)
#   - OpenSSL 3 libcrypto (static libcrypto.a)
#   - winpthreads (libwinpthread.a, also as libpthread.a), from the mingw-w64
#     source of the installed headers: the -posix compilers link it into every
#     static C++ program, and Debian's copy is built for msvcrt (it calls
#     msvcrt's _setjmp, which the UCRT does not have, so the link fails).
#     It has to come before the system copy on the link line: -L<prefix>/lib.
# The result is a small prefix (include/ + lib/) kept in a per-user cache so
# it is built once per machine, not per build tree:
#
#   ${XDG_CACHE_HOME:-$HOME/.cache}/sixsum/mingw-ucrt-<openssl ver>-<zlib ver>/
#
# The OpenSSL and zlib source versions are pinned below (PINNED_SOURCES), with the
# SHA-256 of every file apt downloads for them: the same commit always builds the
# same libraries, and a file that differs from the record stops the build.  When
# the configured mirrors no longer offer a pinned version, the build stops and
# says so; moving to another version is then a change of those lines.
# winpthreads follows the installed mingw-w64-x86-64-dev package; its version
# is recorded in the stamp file, and a mismatch means the prefix is rebuilt.
#
# Usage: scripts/mingw-deps.sh [COMMAND]
#
#   all               (default) install-packages, build, wine-init
#   install-packages  needs root (or password-less sudo): adds a deb-src entry
#                     for the configured Debian suites if apt has none, runs
#                     apt-get update and installs the cross compiler, Wine and
#                     the tools used to unpack and build the sources
#   build             builds zlib, winpthreads and libcrypto into the cache
#                     unless a complete build is already there (about four
#                     minutes on two cores); progress goes to stderr and the
#                     prefix path is printed alone on stdout (cmake/MingwDeps.cmake
#                     relies on that).  Needs no root once install-packages ran.
#   prefix            prints the cache prefix for the pinned source versions
#                     (whether built or not) and exits
#   fetch-sources DIR [PACKAGE...]
#                     downloads the pinned sources of openssl and zlib (or the
#                     packages named) into DIR and checks them, without building
#   wine-init         creates (or refreshes after a Wine upgrade) the Wine
#                     prefix ${WINEPREFIX:-~/.wine} without a display and
#                     without Mono/Gecko, so that the first program run under
#                     Wine prints nothing of Wine's own on stderr
#   wine-stop         stops the Wine server of that prefix and waits until it is gone
#
# Everything is non-interactive (CI runs this with CI=true and no stdin) and
# safe to run again: each step checks what is already there.
#
# Environment:
#   XDG_CACHE_HOME    cache root (default ~/.cache)
#   SIXSUM_JOBS       parallel make jobs (default: nproc)
#   SIXSUM_KEEP_WORK  set to 1 to keep the temporary build directory

set -euo pipefail
shopt -s inherit_errexit

readonly TRIPLE=x86_64-w64-mingw32
readonly CC_POSIX=${TRIPLE}-gcc-posix
# Bump when the way the libraries are built changes, so that caches made by an
# older recipe are rebuilt even though the source versions did not change.
readonly RECIPE=3
readonly STAMP_NAME=.sixsum-deps-complete
readonly APT_PACKAGES=(
    g++-mingw-w64-x86-64-posix   # cross gcc/g++ with the posix thread model
    wine wine64                  # runs the .exe (tests, CMAKE_CROSSCOMPILING_EMULATOR)
    dpkg-dev                     # dpkg-source, used by apt-get source
    xz-utils                     # unpacks .tar.xz source tarballs
    perl make                    # OpenSSL's Configure and asm generators
)

# The source packages libcrypto and zlib are built from: "package version", then
# "sha256  file" for each file `apt-get source` downloads for that version.  Change
# them together: a new version and the SHA-256 of each of its files.
readonly PINNED_SOURCES="
openssl 3.0.20-1~deb12u2
a614474a2773c23b10c0d65f4eccbcf93fdac4749afb7c26d76e1b0340154d3d  openssl_3.0.20-1~deb12u2.dsc
c80a01dfc70ece4dc21168932c37739042d404d46ccc81a5986dd75314ecda6f  openssl_3.0.20.orig.tar.gz
07669568ab34cf3a4dcf8fd8e0d85cacdacfaa10d5ab51bdc6fc47c22fa6b33a  openssl_3.0.20.orig.tar.gz.asc
7279efe85c359500c95aa88347e3395dd303d7566e2bb818d80d96e0c3bb9629  openssl_3.0.20-1~deb12u2.debian.tar.xz
zlib 1:1.2.13.dfsg-1
3fa1e6b2fc525062aa88207dda52fed8e045373c809d362fe8a2bfbf7cf515a8  zlib_1.2.13.dfsg-1.dsc
71feb7947e3c00ef125f83b79a4e529bde31171e5babe48b391f06758d1ab0a1  zlib_1.2.13.dfsg.orig.tar.bz2
f66cf3d4f2d7defcd4d1fd1fb0a11ee39f1e01b42ec7d059c9dc5c1695133c44  zlib_1.2.13.dfsg-1.debian.tar.xz
"

CACHE_ROOT="${XDG_CACHE_HOME:-$HOME/.cache}/sixsum"
JOBS="${SIXSUM_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# Progress messages go to stderr: stdout of `build` and `prefix` is the result.
log() { printf '[mingw-deps %s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }
die() { printf '[mingw-deps] error: %s\n' "$*" >&2; exit 1; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo -n "$@"
    else
        die "need root for: $*"
    fi
}

apt_quiet() {
    # apt-get with no prompts; its output goes to a log that is shown on failure.
    local logf
    logf=$(mktemp)
    if ! as_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y \
            -o Dpkg::Use-Pty=0 "$@" </dev/null >"$logf" 2>&1; then
        tail -n 30 "$logf" >&2
        rm -f "$logf"
        die "apt-get $* failed"
    fi
    rm -f "$logf"
}

# --- deb-src -----------------------------------------------------------------

readonly DEBSRC_SOURCES=/etc/apt/sources.list.d/sixsum-deb-src.sources
readonly DEBSRC_LIST=/etc/apt/sources.list.d/sixsum-deb-src.list

# Prints a deb-src stanza for every enabled deb822 "Types: deb" stanza in the
# given .sources files, keeping URIs, Suites, Components and Signed-By (which
# may be a multi-line inline key, hence the continuation-line handling).
deb822_to_debsrc() {
    awk '
        function flush(   types, n, i, t, has_deb, has_src) {
            if (nf == 0) return
            types = " " tolower(val["types"]) " "
            has_deb = index(types, " deb ") > 0
            has_src = index(types, " deb-src ") > 0
            if (has_deb && !has_src && tolower(val["enabled"]) !~ /^ *no *$/) {
                print "Types: deb-src"
                n = split("uris suites components signed-by", keys, " ")
                for (i = 1; i <= n; i++)
                    if (keys[i] in raw) printf "%s", raw[keys[i]]
                print ""
            }
            delete val; delete raw; nf = 0; cur = ""
        }
        /^#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ { if (cur != "") raw[cur] = raw[cur] $0 "\n"; next }
        {
            cur = tolower(substr($0, 1, index($0, ":") - 1))
            v = substr($0, index($0, ":") + 1); sub(/^[ \t]+/, "", v)
            val[cur] = v; raw[cur] = $0 "\n"; nf++
        }
        END { flush() }
    ' "$@"
}

# Makes sure apt knows deb-src entries for the suites it installs from: when
# apt has no deb-src entry at all, or when ours exists (it is then kept in step
# with the deb entries), writes sixsum-deb-src.sources (and .list for one-line
# style sources).  Entries the admin configured by hand are left alone.
ensure_deb_src() {
    local tmp
    if [ ! -e "$DEBSRC_SOURCES" ] && [ ! -e "$DEBSRC_LIST" ] &&
       [ -n "$(apt-get indextargets 'Created-By: Sources' 2>/dev/null)" ]; then
        return 0
    fi

    tmp=$(mktemp -d)
    local f sources=() lists=()
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] && [ "$f" != "$DEBSRC_SOURCES" ] && sources+=("$f")
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$f" ] && [ "$f" != "$DEBSRC_LIST" ] && lists+=("$f")
    done
    : >"$tmp/sources"
    : >"$tmp/list"
    if [ "${#sources[@]}" -gt 0 ]; then
        {
            echo "# deb-src twins of the deb entries in this directory, added by"
            echo "# sixsum's scripts/mingw-deps.sh for 'apt-get source'."
            echo
            deb822_to_debsrc "${sources[@]}"
        } >"$tmp/sources"
    fi
    if [ "${#lists[@]}" -gt 0 ]; then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "${lists[@]}" >"$tmp/list"
    fi
    grep -q '^Types: deb-src' "$tmp/sources" || : >"$tmp/sources"
    if [ ! -s "$tmp/sources" ] && [ ! -s "$tmp/list" ]; then
        rm -rf "$tmp"
        die "found no 'deb' apt sources to derive deb-src entries from"
    fi

    local kind dest
    for kind in sources list; do
        if [ "$kind" = sources ]; then dest=$DEBSRC_SOURCES; else dest=$DEBSRC_LIST; fi
        if [ -s "$tmp/$kind" ]; then
            if ! cmp -s "$tmp/$kind" "$dest"; then
                as_root install -m 0644 "$tmp/$kind" "$dest"
                log "wrote $dest"
            fi
        elif [ -e "$dest" ]; then
            as_root rm -f "$dest"
            log "removed $dest (no matching deb entries left)"
        fi
    done
    rm -rf "$tmp"
}

cmd_install_packages() {
    ensure_deb_src
    # Always refresh the lists: the security archive drops superseded source
    # versions, so stale Sources indexes make `apt-get source` fail.
    log "apt-get update"
    apt_quiet update
    local missing=() p
    for p in "${APT_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' ||
            missing+=("$p")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        log "installing ${missing[*]}"
        apt_quiet install --no-install-recommends "${missing[@]}"
    else
        log "packages already installed"
    fi
}

# --- versions and paths ------------------------------------------------------

apt_source_opts() {
    # As root, apt would try to drop privileges to _apt for downloads into our
    # private temp dir and warn that it cannot; downloading as root is fine.
    if [ "$(id -u)" -eq 0 ]; then echo "-o APT::Sandbox::User=root"; fi
}

# All versions of a source package in apt's deb-src lists, for messages.
source_versions() {
    apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u |
        tr '\n' ' '
}

# The pinned version of a source package, and its files' "sha256  name" lines.
pinned_version() {
    printf '%s\n' "$PINNED_SOURCES" | awk -v p="$1" '$1 == p && NF == 2 { print $2 }'
}
pinned_files() {
    printf '%s\n' "$PINNED_SOURCES" | awk -v p="$1" '
        NF == 2 && length($1) != 64 { cur = $1; next }
        NF == 2 && cur == p { print }'
}

# The epoch is dropped and '~' becomes '_' (legal in file names but easy to
# mistake for a home directory); the rest of the Debian version is kept so
# security uploads get distinct directories.
path_safe() { printf '%s' "${1#*:}" | tr '~' '_'; }

# Source version of the installed mingw-w64 headers/CRT (winpthreads is built
# from the same source, so pthread.h and the library match).
installed_mingw_version() {
    dpkg-query -W -f='${source:Version}' mingw-w64-x86-64-dev 2>/dev/null || true
}

# A prefix is complete when its stamp (written last) says it was made by this
# recipe and against the mingw-w64 version installed now.
prefix_complete() {
    local stamp="$1/$STAMP_NAME" mingw
    mingw=$(installed_mingw_version)
    [ -f "$stamp" ] && [ -n "$mingw" ] &&
        grep -qx "recipe=$RECIPE" "$stamp" &&
        grep -qxF "winpthreads=$mingw" "$stamp"
}

# The pinned versions and where their build lives (OPENSSL_VER, ZLIB_VER, PREFIX).
OPENSSL_VER='' ZLIB_VER='' MINGW_VER='' PREFIX=''
resolve_versions() {
    OPENSSL_VER=$(pinned_version openssl)
    ZLIB_VER=$(pinned_version zlib)
    [ -n "$OPENSSL_VER" ] && [ -n "$ZLIB_VER" ] || die "PINNED_SOURCES names no openssl or zlib version"
    PREFIX="$CACHE_ROOT/mingw-ucrt-$(path_safe "$OPENSSL_VER")-$(path_safe "$ZLIB_VER")"
}

cmd_prefix() {
    resolve_versions
    printf '%s\n' "$PREFIX"
}

# --- build -------------------------------------------------------------------

WORK='' LOG=''
cleanup() {
    if [ -n "$WORK" ] && [ -d "$WORK" ]; then
        if [ "${SIXSUM_KEEP_WORK:-0}" = 1 ]; then
            log "kept work directory $WORK"
        else
            rm -rf "$WORK"
        fi
    fi
}

# Runs a command with its output appended to the build log; on failure shows
# the end of the log and keeps a copy next to the cache.
run_logged() {
    local what=$1
    shift
    printf '\n### %s\n### %s\n' "$what" "$*" >>"$LOG"
    if ! "$@" </dev/null >>"$LOG" 2>&1; then
        cp "$LOG" "$CACHE_ROOT/last-failed-build.log" 2>/dev/null || true
        {
            echo "---- last lines of the build log ($what) ----"
            tail -n 40 "$LOG"
            echo "---- full log: $CACHE_ROOT/last-failed-build.log ----"
        } >&2
        die "$what failed"
    fi
}

# Writes a GCC specs file that links the UCRT import library instead of
# msvcrt.  Everything compiled for the .exe uses it together with -D_UCRT
# (which makes the mingw-w64 headers declare the UCRT flavour of the CRT).
write_ucrt_specs() {
    local out=$1
    "$CC_POSIX" -dumpspecs | sed 's/-lmsvcrt\([[:space:]]\|$\)/-lucrt\1/g' >"$out"
    grep -q -- '-lucrt' "$out" || die "no -lmsvcrt in the specs of $CC_POSIX; cannot switch to UCRT"
    ! grep -q -- '-lmsvcrt\([[:space:]]\|$\)' "$out" || die "specs still mention -lmsvcrt"
}

# The message for a pinned version the mirrors do not deliver.
not_offered() {
    local pkg=$1 ver=$2 listed
    listed=$(source_versions "$pkg")
    listed=${listed% }
    die "the pinned source of $pkg $ver is no longer offered by the configured apt sources (they list: ${listed:-nothing}; a security update may have replaced it). Pin an offered version and the SHA-256 of each of its files in PINNED_SOURCES in $0."
}

# Downloads the source of pkg=ver into dest, checks every file against its
# recorded SHA-256 (nothing missing, nothing more), unpacks it and prints the
# source directory.  Unpinned packages (mingw-w64, which follows the installed
# headers) are checked by apt against its signed indexes alone.
fetch_source() {
    local pkg=$1 ver=$2 dest=$3 expected
    mkdir -p "$dest/files"
    expected=$(pinned_files "$pkg")
    if [ -n "$expected" ]; then
        case " $(source_versions "$pkg")" in
            *" $ver "*) ;;
            *) not_offered "$pkg" "$ver" ;;
        esac
    fi
    # shellcheck disable=SC2046
    if ! (cd "$dest/files" && apt-get $(apt_source_opts) -q source --download-only \
            --only-source "$pkg=$ver" </dev/null >>"$LOG" 2>&1); then
        if [ -n "$expected" ]; then not_offered "$pkg" "$ver"; fi
        die "apt-get source $pkg=$ver failed (log: $LOG)"
    fi
    if [ -n "$expected" ]; then
        local got
        got=$(cd "$dest/files" && find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort |
              xargs sha256sum)
        if [ "$got" != "$(printf '%s\n' "$expected" | LC_ALL=C sort -k2)" ]; then
            printf 'recorded:\n%s\ndownloaded:\n%s\n' "$expected" "$got" >&2
            die "the source files of $pkg $ver differ from their recorded SHA-256 (PINNED_SOURCES in $0)"
        fi
        log "$pkg $ver: every source file matches its recorded SHA-256"
    fi
    local dsc
    dsc=$(find "$dest/files" -maxdepth 1 -name '*.dsc' | head -n 1)
    [ -n "$dsc" ] || die "apt-get source $pkg=$ver downloaded no .dsc"
    run_logged "dpkg-source -x $pkg" dpkg-source -x "$dsc" "$dest/src"
    printf '%s\n' "$dest/src"
}

# The library part of zlib, as its own MinGW makefile (win32/Makefile.gcc)
# builds it.  Debian's repacked .dfsg tarball drops the win32/ directory and
# zlib's configure script refuses MinGW, so the sources are compiled directly.
readonly ZLIB_OBJS="adler32 compress crc32 deflate gzclose gzlib gzread gzwrite
    infback inffast inflate inftrees trees uncompr zutil"

build_zlib() {
    local src=$1 stage=$2 flags=$3 o objs=()
    log "building zlib $ZLIB_VER"
    mkdir -p "$src/obj-mingw"
    # Same flags as win32/Makefile.gcc (-O3 -Wall plus the caller's LOC).
    # Fifteen small files: a plain loop is quick enough.
    # shellcheck disable=SC2086 # word splitting of $flags is intended
    for o in $ZLIB_OBJS; do
        run_logged "zlib: compile $o.c" \
            "$CC_POSIX" $flags -O3 -Wall -I"$src" -c "$src/$o.c" -o "$src/obj-mingw/$o.o"
        objs+=("$src/obj-mingw/$o.o")
    done
    run_logged "zlib: ar" "$TRIPLE-ar" rcs "$src/libz.a" "${objs[@]}"
    install -d "$stage/include" "$stage/lib"
    install -m 0644 "$src/zlib.h" "$src/zconf.h" "$stage/include/"
    install -m 0644 "$src/libz.a" "$stage/lib/"
    # The licence travels with every binary that links zlib in; zlib states it in README
    # (and, in newer releases, in LICENSE as well).
    install -d "$stage/share/licenses/zlib"
    install -m 0644 "$src/README" "$stage/share/licenses/zlib/README"
    if [ -f "$src/LICENSE" ]; then
        install -m 0644 "$src/LICENSE" "$stage/share/licenses/zlib/LICENSE"
    fi
}

build_openssl() {
    local src=$1 stage=$2 flags=$3
    log "configuring OpenSSL $OPENSSL_VER (mingw64, static, with assembly)"
    # CC=gcc-posix + the cross prefix gives x86_64-w64-mingw32-gcc-posix; ar,
    # ranlib and windres get the prefix as well.  CFLAGS replaces the target's
    # default flags (-Wall -O3, kept here), the target's own -D/-m flags are
    # still added.  perl generates GNU as assembly for mingw64, so no nasm.
    #
    # no-autoload-config: libcrypto would otherwise read an openssl.cnf at
    # start-up from OPENSSLDIR, a Unix-style path ("/usr/local/ssl") that on
    # Windows means that folder on the current drive, or from $OPENSSL_CONF.
    # A checksum tool has no use for it and should not change behaviour
    # because such a file exists.  The default --prefix/--openssldir are kept
    # so no path of this build machine ends up in the binary.
    (cd "$src" && run_logged "openssl: Configure" \
        env CC=gcc-posix CFLAGS="-Wall -O3 $flags" \
        perl ./Configure mingw64 no-shared no-tests no-autoload-config \
            --cross-compile-prefix="$TRIPLE-")
    log "building libcrypto (a few minutes)"
    # Only what libcrypto.a needs: the generated headers/asm, then the library.
    # This skips libssl, the openssl app, engines/providers modules and docs.
    run_logged "openssl: make build_generated" make -C "$src" -j"$JOBS" build_generated
    run_logged "openssl: make libcrypto.a" make -C "$src" -j"$JOBS" libcrypto.a
    install -d "$stage/include/openssl" "$stage/lib"
    # include/openssl holds both the plain headers and the ones generated from
    # .h.in templates (opensslv.h, configuration.h, ...); the .in files stay.
    install -m 0644 "$src"/include/openssl/*.h "$stage/include/openssl/"
    install -m 0644 "$src/libcrypto.a" "$stage/lib/"
    install -d "$stage/share/licenses/openssl"
    install -m 0644 "$src/LICENSE.txt" "$stage/share/licenses/openssl/LICENSE.txt"
}

build_winpthreads() {
    local src=$1 stage=$2 flags=$3
    local wp="$src/mingw-w64-libraries/winpthreads"
    log "building winpthreads $MINGW_VER"
    # Static only; an out-of-tree build keeps the unpacked source pristine.
    mkdir -p "$wp/build-ucrt"
    (cd "$wp/build-ucrt" && run_logged "winpthreads: configure" \
        ../configure --host="$TRIPLE" --disable-shared --enable-static \
            CC="$CC_POSIX" CFLAGS="-O2 $flags")
    run_logged "winpthreads: make" make -C "$wp/build-ucrt" -j"$JOBS"
    install -d "$stage/lib"
    install -m 0644 "$wp/build-ucrt/.libs/libwinpthread.a" "$stage/lib/libwinpthread.a"
    # GCC's specs link -lpthread; upstream installs the same archive under both names.
    install -m 0644 "$wp/build-ucrt/.libs/libwinpthread.a" "$stage/lib/libpthread.a"
    install -d "$stage/share/licenses/winpthreads"
    install -m 0644 "$wp/COPYING" "$stage/share/licenses/winpthreads/COPYING"
}

cmd_build() {
    local p
    for p in "$CC_POSIX" "$TRIPLE-ar" perl make dpkg-source flock apt-get; do
        command -v "$p" >/dev/null 2>&1 ||
            die "$p not found; run '$0 install-packages' (as root) first"
    done
    mkdir -p "$CACHE_ROOT"
    MINGW_VER=$(installed_mingw_version)
    [ -n "$MINGW_VER" ] ||
        die "mingw-w64-x86-64-dev is not installed; run '$0 install-packages' first"
    resolve_versions
    if prefix_complete "$PREFIX"; then
        log "up to date: $PREFIX"
        printf '%s\n' "$PREFIX"
        return 0
    fi

    # Two configures at once (e.g. parallel CI jobs) must not build twice or
    # race on the final rename: serialise on a lock and look again after it.
    exec 9>"$CACHE_ROOT/.lock"
    if ! flock -n 9; then
        log "another build holds $CACHE_ROOT/.lock; waiting"
        flock 9
    fi
    if prefix_complete "$PREFIX"; then
        log "up to date: $PREFIX"
        printf '%s\n' "$PREFIX"
        return 0
    fi

    # Work directories of builds that were killed too hard to clean up after
    # themselves; no build can be running now, we hold the lock.
    rm -rf "$CACHE_ROOT"/build.??????

    # The work dir lives in the cache root so the final rename stays on one
    # file system (and is therefore atomic).
    WORK=$(mktemp -d "$CACHE_ROOT/build.XXXXXX")
    trap cleanup EXIT
    # Turn Ctrl-C / kill into a normal exit so the EXIT trap removes $WORK.
    trap 'exit 130' INT
    trap 'exit 143' TERM HUP
    LOG="$WORK/build.log"
    local start=$SECONDS stage="$WORK/stage" specs="$WORK/ucrt.specs"
    log "building into $PREFIX (log: $LOG)"

    write_ucrt_specs "$specs"
    local flags="-specs=$specs -D_UCRT"

    local zsrc osrc msrc
    log "fetching sources: zlib $ZLIB_VER, openssl $OPENSSL_VER, mingw-w64 $MINGW_VER"
    zsrc=$(fetch_source zlib "$ZLIB_VER" "$WORK/src-zlib")
    osrc=$(fetch_source openssl "$OPENSSL_VER" "$WORK/src-openssl")
    msrc=$(fetch_source mingw-w64 "$MINGW_VER" "$WORK/src-mingw-w64")

    build_zlib "$zsrc" "$stage" "$flags"
    build_winpthreads "$msrc" "$stage" "$flags"
    build_openssl "$osrc" "$stage" "$flags"

    # Keep the specs file and the log next to the libraries as a record of how
    # they were built (the CMake toolchain file writes its own specs copy).
    install -d "$stage/share/sixsum"
    install -m 0644 "$specs" "$stage/share/sixsum/ucrt.specs"
    cp "$LOG" "$stage/share/sixsum/build.log"

    # The stamp is written last: a directory without it is not a finished build.
    {
        echo "recipe=$RECIPE"
        echo "openssl=$OPENSSL_VER"
        echo "zlib=$ZLIB_VER"
        echo "winpthreads=$MINGW_VER"
        echo "compiler=$("$CC_POSIX" --version | head -n 1)"
        echo "crt=ucrt"
        echo "built=$(date -u +%Y-%m-%dT%H:%M:%SZ)"
        echo "seconds=$((SECONDS - start))"
    } >"$stage/$STAMP_NAME"

    # Swap the finished tree in.  A leftover directory at the destination can
    # only be an older recipe's build (or junk), never a half-written one of
    # ours: builds happen in $WORK and are renamed whole.
    if [ -e "$PREFIX" ]; then
        mv "$PREFIX" "$WORK/old"
    fi
    mv -T "$stage" "$PREFIX"
    log "done in $((SECONDS - start))s: $PREFIX"
    printf '%s\n' "$PREFIX"
}

# Downloads and checks the pinned sources without building anything: into
# DIR/<package>/, each unpacked in src/.
cmd_fetch_sources() {
    local dir=${1:?usage: $0 fetch-sources DIR [PACKAGE...]} pkg ver
    shift
    [ "$#" -gt 0 ] || set -- openssl zlib
    LOG=$(mktemp)
    for pkg in "$@"; do
        ver=$(pinned_version "$pkg")
        [ -n "$ver" ] || die "$pkg is not pinned in PINNED_SOURCES"
        fetch_source "$pkg" "$ver" "$dir/$pkg" >/dev/null
    done
    rm -f "$LOG"
}

# --- wine --------------------------------------------------------------------

# Wine creates or refreshes its prefix on the first run after an install or
# upgrade, and says so on stderr ("wine: created the configuration
# directory ...", "... has been updated"), even with WINEDEBUG=-all.  That
# would end up in the first test's stderr, so the prefix is prepared up front.
# Wine stores the mtime of its wine.inf in .update-timestamp; a different
# value means the next run would update the prefix.
wine_prefix_current() {
    local wprefix=$1 stamp inf
    [ -f "$wprefix/system.reg" ] && [ -f "$wprefix/.update-timestamp" ] || return 1
    # Wine writes it with a DOS line ending.
    stamp=$(head -c 64 "$wprefix/.update-timestamp" | tr -d '[:space:]')
    [ "$stamp" = disable ] && return 0
    for inf in /usr/share/wine/wine.inf /usr/lib/wine/wine.inf; do
        if [ -f "$inf" ]; then
            [ "$stamp" = "$(stat -c %Y "$inf")" ]
            return
        fi
    done
    return 0 # wine.inf not found where Debian puts it: trust the prefix
}

cmd_wine_init() {
    local p
    for p in wine wineboot wineserver; do
        command -v "$p" >/dev/null 2>&1 || die "$p not found; run '$0 install-packages' first"
    done
    local wprefix="${WINEPREFIX:-$HOME/.wine}" mode=--init
    if wine_prefix_current "$wprefix"; then
        log "Wine prefix ready: $wprefix"
        return 0
    fi
    [ -f "$wprefix/system.reg" ] && mode=--update
    log "preparing Wine prefix $wprefix (wineboot $mode)"
    # No display is needed: without DISPLAY Wine runs console programs fine
    # and wineboot just cannot show its "updating configuration" window.
    # Disabling mscoree/mshtml stops wineboot from trying to fetch and install
    # Mono and Gecko (not packaged in Debian, and there is no network for it).
    local logf
    logf=$(mktemp)
    if ! env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all \
            WINEDLLOVERRIDES="mscoree,mshtml=" wineboot "$mode" </dev/null >"$logf" 2>&1; then
        tail -n 30 "$logf" >&2
        rm -f "$logf"
        die "wineboot $mode failed"
    fi
    # wineboot returns before everything is written; wait for the server of
    # this prefix to finish and exit.
    wineserver -w || true
    rm -f "$logf"
    wine_prefix_current "$wprefix" || die "wineboot did not set up $wprefix"
    log "Wine prefix ready: $wprefix"
}

# Stops the Wine server of ${WINEPREFIX:-~/.wine} (and so the programs still
# running in that prefix); servers of other prefixes are left alone.
cmd_wine_stop() {
    command -v wineserver >/dev/null 2>&1 || return 0
    wineserver -k 2>/dev/null || true
    # -k only asks; the server is gone when -w returns.
    wineserver -w
}

# --- main --------------------------------------------------------------------

main() {
    local cmd=${1:-all}
    case "$cmd" in
        all)
            cmd_install_packages
            cmd_build >/dev/null
            cmd_wine_init
            ;;
        install-packages) cmd_install_packages ;;
        build) cmd_build ;;
        prefix) cmd_prefix ;;
        fetch-sources) shift; cmd_fetch_sources "$@" ;;
        wine-init) cmd_wine_init ;;
        wine-stop) cmd_wine_stop ;;
        -h | --help | help) sed -n '2,/^$/{s/^# \{0,1\}//;p}' "$0" ;;
        *) die "unknown command '$cmd' (try --help)" ;;
    esac
}

main "$@"
