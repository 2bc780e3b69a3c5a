#!/usr/bin/env bash
# The C libraries linked into the Windows sixsum.exe, cross-built for the Universal C Runtime
# (UCRT) from Debian's own source packages. Debian's mingw-w64 compilers and its prebuilt
# mingw zlib target the old msvcrt.dll, so everything here is compiled with a GCC specs file
# that links -lucrt in place of -lmsvcrt, and with -D_UCRT (the headers' UCRT flavour):
#   - zlib (libz.a) and OpenSSL 3's libcrypto (libcrypto.a), from the pinned sources below;
#   - winpthreads (libwinpthread.a, also as libpthread.a) from the mingw-w64 source of the
#     installed headers: the -posix compilers link it into every static C++ program, and
#     Debian's copy calls msvcrt's _setjmp, which the UCRT does not have.
# They are built once per machine, not per build tree, into a prefix in the user's cache:
#   ${XDG_CACHE_HOME:-~/.cache}/sixsum/mingw-ucrt-<openssl version>-<zlib version>-r<recipe>/
#
#   scripts/mingw-deps.sh build     builds unless that prefix is complete (a few minutes);
#                                   progress on stderr, the prefix alone on stdout
#   scripts/mingw-deps.sh prefix    prints the prefix, built or not
#   scripts/mingw-deps.sh fetch-sources DIR [PACKAGE...]
#                                   downloads and checks the pinned sources into DIR
#   scripts/mingw-deps.sh ucrt-specs FILE
#                                   writes the UCRT specs file to FILE (left untouched when
#                                   it already holds them); the toolchain file takes its own
#                                   from here, so that the program and these libraries are
#                                   linked by one rewrite
#
# Needs what scripts/setup-debian.sh --tests installs, deb-src entries included; not root.
set -euo pipefail
shopt -s inherit_errexit

# The source packages libcrypto and zlib are built from: "package version", then
# "sha256  file" for each file `apt-get source` downloads for that version. A file that
# differs stops the build, and so does a version the mirrors no longer offer (the security
# archive drops superseded ones); moving on is a change of these lines.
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
# Bump when the way the libraries are built changes, so that a prefix an older recipe left
# in the cache is built again even though the versions are the same.
readonly RECIPE=5
readonly TRIPLE=x86_64-w64-mingw32 CC_POSIX=x86_64-w64-mingw32-gcc-posix

# The compiler's own specs with -lmsvcrt replaced by -lucrt, into $1. Only the whole word:
# a future -lmsvcrt-os must not become -lucrt-os. A file that already holds them is left as
# it is, so that its time does not make the build tree's compiles look out of date.
write_ucrt_specs() {
    local out=$1 new
    new=$(mktemp "$out.XXXXXX")
    "$CC_POSIX" -dumpspecs | sed 's/-lmsvcrt\([[:space:]]\|$\)/-lucrt\1/g' >"$new"
    grep -q -- -lucrt "$new" || { rm -f "$new"; die "no -lmsvcrt in the specs of $CC_POSIX"; }
    if cmp -s "$new" "$out"; then rm -f "$new"; else chmod 0644 "$new"; mv -f "$new" "$out"; fi
}

log() { printf '[mingw-deps %s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }
die() { printf '[mingw-deps] error: %s\n' "$*" >&2; exit 1; }

pinned_version() { awk -v p="$1" '$1 == p && NF == 2 { print $2 }' <<<"$PINNED_SOURCES"; }
pinned_files() {
    awk -v p="$1" 'length($1) != 64 { pkg = $1; next } pkg == p' <<<"$PINNED_SOURCES"
}
# The epoch goes and '~' becomes '_' (easy to mistake for a home folder); the rest of the
# Debian version stays, so that a security upload gets a prefix of its own.
path_safe() { local v=${1#*:}; printf '%s' "${v//'~'/_}"; }

cache="${XDG_CACHE_HOME:-$HOME/.cache}/sixsum"
openssl_ver=$(pinned_version openssl)
zlib_ver=$(pinned_version zlib)
# The recipe is in the name too, so that trees built from two recipes can share one cache.
prefix="$cache/mingw-ucrt-$(path_safe "$openssl_ver")-$(path_safe "$zlib_ver")-r$RECIPE"
build_log=/dev/stderr

# Runs a command with its output in the build log; the log's end is shown if the build fails.
run() { printf '\n### %s\n' "$*" >>"$build_log"; "$@" </dev/null >>"$build_log" 2>&1; }

# Downloads the source of package $1 version $2 into $3/files, checks each file of a pinned
# package against its recorded SHA-256 (nothing missing, nothing more) and unpacks it into
# $3/src. mingw-w64, which follows the installed headers, is checked by apt's signed indexes.
fetch_source() {
    local pkg=$1 ver=$2 dir=$3 expected offered got
    expected=$(pinned_files "$pkg")
    if [ -n "$expected" ]; then
        offered=$(apt-cache showsrc --only-source "$pkg" | sed -n 's/^Version: //p' | sort -u |
                  paste -sd ' ')
        case " $offered " in
            *" $ver "*) ;;
            *) die "the pinned source of $pkg $ver is no longer offered by the configured apt sources (they list: ${offered:-nothing}); a security update may have replaced it. Pin an offered version and the SHA-256 of each of its files in PINNED_SOURCES in $0." ;;
        esac
    fi
    mkdir -p "$dir/files"
    # As root, apt downloads as the user _apt, who may not write here; root downloads itself.
    (cd "$dir/files" && run apt-get -q -o APT::Sandbox::User=root source --download-only \
        --only-source "$pkg=$ver")
    if [ -n "$expected" ]; then
        got=$(cd "$dir/files" && sha256sum -- * | LC_ALL=C sort -k2)
        if [ "$got" != "$(LC_ALL=C sort -k2 <<<"$expected")" ]; then
            printf 'recorded:\n%s\ndownloaded:\n%s\n' "$expected" "$got" >&2
            die "the source files of $pkg $ver differ from their recorded SHA-256 (PINNED_SOURCES in $0)"
        fi
        log "$pkg $ver: every source file matches its recorded SHA-256"
    fi
    run dpkg-source -x "$dir"/files/*.dsc "$dir/src"
}

# zlib's library as its own win32/Makefile.gcc builds it (-O3 -Wall): Debian's .dfsg tarball
# leaves win32/ out and zlib's configure refuses MinGW, so the files are compiled one by one.
build_zlib() {
    local src=$1 o
    log "building zlib $zlib_ver"
    for o in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
             inflate inftrees trees uncompr zutil; do
        run "$CC_POSIX" "${flags[@]}" -O3 -Wall -I"$src" -c "$src/$o.c" -o "$src/$o.o"
    done
    run "$TRIPLE-ar" rcs "$stage/lib/libz.a" "$src"/*.o
    install -m 0644 "$src/zlib.h" "$src/zconf.h" "$stage/include/"
    # The licence travels with every binary that links zlib in.
    install -D -m 0644 -t "$stage/share/licenses/zlib" "$src/README" "$src/LICENSE"
}

build_winpthreads() {
    local src=$1/mingw-w64-libraries/winpthreads
    log "building winpthreads $mingw_ver"
    mkdir "$src/build-ucrt"
    (cd "$src/build-ucrt" && run ../configure --host="$TRIPLE" --disable-shared \
        --enable-static CC="$CC_POSIX" CFLAGS="-O2 ${flags[*]}")
    run make -C "$src/build-ucrt" -j"$jobs"
    install -m 0644 "$src/build-ucrt/.libs/libwinpthread.a" "$stage/lib/"
    # GCC's specs link -lpthread; upstream installs the same archive under both names.
    install -m 0644 "$src/build-ucrt/.libs/libwinpthread.a" "$stage/lib/libpthread.a"
    install -D -m 0644 -t "$stage/share/licenses/winpthreads" "$src/COPYING"
}

build_openssl() {
    local src=$1
    log "building libcrypto $openssl_ver (mingw64, static, with assembly: a few minutes)"
    # CC=gcc-posix after the cross prefix gives the -posix compiler; CFLAGS replaces the
    # target's -Wall -O3 (kept) but not its -D/-m flags; perl writes the GNU as assembly.
    # no-autoload-config: libcrypto would otherwise read an openssl.cnf at start-up from
    # $OPENSSL_CONF or OPENSSLDIR, a Unix path ("/usr/local/ssl") that on Windows means that
    # folder on the current drive; a checksum tool must not change with such a file. The
    # default --prefix and --openssldir keep this machine's paths out of the binary.
    # The program takes only digests from libcrypto, so the ciphers, key types, protocols and
    # the engines (with the certificate-store engine, the one user of crypt32) are left out:
    # a third less to compile on a fresh machine. The deprecated interfaces stay; the unit
    # tests build a failing digest with them. BLAKE2b stays: the checker reads b2sum's lists.
    local unused=(no-aria no-bf no-camellia no-cast no-chacha no-cmac no-cmp no-cms
                  no-comp no-ct no-des no-dh no-dsa no-ec no-ec2m no-engine no-idea no-md4
                  no-mdc2 no-ocb no-ocsp no-poly1305 no-rc2 no-rc4 no-rmd160 no-scrypt no-seed
                  no-siphash no-siv no-sm2 no-sm3 no-sm4 no-srp no-srtp no-ts no-whirlpool
                  no-ui-console no-dgram no-sock no-legacy no-async no-multiblock)
    (cd "$src" && run env CC=gcc-posix CFLAGS="-Wall -O3 ${flags[*]}" perl ./Configure mingw64 \
        no-shared no-tests no-autoload-config "${unused[@]}" --cross-compile-prefix="$TRIPLE-")
    # The generated headers and assembly, then the library alone: no libssl, apps or docs.
    run make -C "$src" -j"$jobs" build_generated
    run make -C "$src" -j"$jobs" libcrypto.a
    install -m 0644 "$src/libcrypto.a" "$stage/lib/"
    # Both the plain headers and those generated from .h.in templates (opensslv.h, ...).
    install -D -m 0644 -t "$stage/include/openssl" "$src"/include/openssl/*.h
    install -D -m 0644 -t "$stage/share/licenses/openssl" "$src/LICENSE.txt"
}

# A prefix is complete when its stamp, written last, names this recipe and the mingw-w64
# version installed now (winpthreads must match the installed pthread.h).
complete() {
    grep -qx "recipe=$RECIPE" "$prefix/.sixsum-deps-complete" 2>/dev/null &&
        grep -qxF "winpthreads=$mingw_ver" "$prefix/.sixsum-deps-complete"
}

cmd_build() {
    local p
    for p in "$CC_POSIX" perl make dpkg-source apt-get flock; do
        command -v "$p" >/dev/null || die "$p not found: run 'scripts/setup-debian.sh --tests' as root"
    done
    mingw_ver=$(dpkg-query -W -f='${source:Version}' mingw-w64-x86-64-dev)
    if ! complete; then
        mkdir -p "$cache"
        # Two configures at once must not build twice: the second waits and looks again.
        exec 9>"$cache/.lock"
        flock -n 9 || { log "another build holds $cache/.lock; waiting"; flock 9; }
        if ! complete; then build; fi
    fi
    log "ready: $prefix"
    printf '%s\n' "$prefix"
}

# On the way out of a build: the end of its log if it failed, and its work folder removed.
finish() {
    local status=$?
    if [ "$status" -ne 0 ]; then
        cp "$build_log" "$cache/last-failed-build.log"
        { tail -n 40 "$build_log"; echo "full log: $cache/last-failed-build.log"; } >&2
    fi
    rm -rf "$work"
}

build() {
    # In the cache, so that the finished prefix is renamed into place on the same file
    # system, at once; a fixed name, since the lock is held, and any leftover of a build
    # killed too hard to clean up is removed here.
    local start=$SECONDS
    work="$cache/work"
    rm -rf "$work"
    mkdir -p "$work"
    stage="$work/stage" build_log="$work/build.log" jobs=${SIXSUM_JOBS:-$(nproc)}
    trap finish EXIT
    log "building into $prefix (log: $build_log)"
    write_ucrt_specs "$work/ucrt.specs"
    flags=(-specs="$work/ucrt.specs" -D_UCRT)
    mkdir -p "$stage/include" "$stage/lib"

    fetch_source zlib "$zlib_ver" "$work/zlib"
    fetch_source openssl "$openssl_ver" "$work/openssl"
    fetch_source mingw-w64 "$mingw_ver" "$work/mingw-w64"
    build_zlib "$work/zlib/src"
    build_winpthreads "$work/mingw-w64/src"
    build_openssl "$work/openssl/src"

    # The specs and the log stay with the libraries, as a record of how they were built.
    install -D -m 0644 -t "$stage/share/sixsum" "$work/ucrt.specs" "$build_log"
    printf '%s\n' "recipe=$RECIPE" "openssl=$openssl_ver" "zlib=$zlib_ver" \
        "winpthreads=$mingw_ver" "compiler=$("$CC_POSIX" --version | head -n 1)" "crt=ucrt" \
        "built=$(date -u +%Y-%m-%dT%H:%M:%SZ)" "seconds=$((SECONDS - start))" \
        >"$stage/.sixsum-deps-complete"
    # What is already there can only be an older recipe's prefix: ours are renamed in whole.
    if [ -e "$prefix" ]; then mv "$prefix" "$work/old"; fi
    mv -T "$stage" "$prefix"
    log "built in $((SECONDS - start)) s"
}

# Into DIR/<package>/, each unpacked in src/.
cmd_fetch_sources() {
    local dir=${1:?usage: $0 fetch-sources DIR [PACKAGE...]} pkg ver
    shift
    [ "$#" -gt 0 ] || set -- openssl zlib
    for pkg in "$@"; do
        ver=$(pinned_version "$pkg")
        [ -n "$ver" ] || die "$pkg is not pinned in PINNED_SOURCES"
        fetch_source "$pkg" "$ver" "$dir/$pkg"
    done
}

case "${1:-}" in
    build) cmd_build ;;
    prefix) printf '%s\n' "$prefix" ;;
    fetch-sources) shift; cmd_fetch_sources "$@" ;;
    ucrt-specs) write_ucrt_specs "${2:?usage: $0 ucrt-specs FILE}" ;;
    *) sed -n '2,/^$/s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
esac
