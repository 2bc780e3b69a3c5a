#!/usr/bin/env bash
# Builds one preset and makes its packages from an install into a staging folder, with a
# SHA256SUMS file beside them:
#   bash scripts/package.sh release   # build/release/packages: sixsum_<v>_amd64.deb, .tar.gz
#   bash scripts/package.sh mingw     # build/mingw/packages: sixsum-<v>-win64.zip
#
# The same commit gives the same bytes wherever and whenever it is built: every time stamp
# is SOURCE_DATE_EPOCH (the last commit's time unless it is set), archive members are
# sorted by name, owned by root (0:0) with fixed modes, and compressed without names or
# times in the headers.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
case "$preset" in
  release | mingw) ;;
  *) echo "usage: $0 [release|mingw]" >&2; exit 2 ;;
esac

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "$0: not a git checkout: set SOURCE_DATE_EPOCH to the release's time" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target sixsum sixsum-check sixsum-list
build="build/$preset"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "$0: no project version in $build/CMakeCache.txt" >&2; exit 1; }
out="$build/packages"
stage="$build/package-stage"
rm -rf "$out" "$stage"
mkdir -p "$out" "$stage"
umask 022

# Fixed modes whatever the builder's umask: programs 0755, everything else 0644.
normalise() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod 0644 {} +
  find "$1" -type f \( -path '*/bin/*' -o -name '*.exe' \) -exec chmod 0755 {} +
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

if [ "$preset" = release ]; then
  arch=$(dpkg --print-architecture)
  name="sixsum-$version-linux-$(uname -m)"

  # The .deb: installed below /usr, with the manual page and changelog compressed and the
  # lintian overrides, each with its reason.
  root="$stage/deb"
  cmake --install "$build" --prefix "$root/usr" >/dev/null
  # On Debian the licence texts are in /usr/share/common-licenses, where copyright points.
  rm -r "$root/usr/share/doc/sixsum/licenses" "$root/usr/share/doc/sixsum/LICENSE"
  gzip -9n "$root/usr/share/man/man1/sixsum.1" "$root/usr/share/man/man1/sixsum-check.1" \
           "$root/usr/share/man/man1/sixsum-list.1" \
           "$root/usr/share/doc/sixsum/changelog"
  install -D -m 0644 cmake/package/lintian-overrides "$root/usr/share/lintian/overrides/sixsum"
  # Depends from the shared libraries the tool really loads (dpkg-shlibdeps reads a
  # debian/control, so it runs in a scratch folder that has one).
  shlib="$stage/shlibdeps"
  mkdir -p "$shlib/debian"
  printf 'Source: sixsum\n\nPackage: sixsum\nArchitecture: any\n' >"$shlib/debian/control"
  depends=$(cd "$shlib" && dpkg-shlibdeps -O -e"$PWD/../deb/usr/bin/sixsum" \
                -e"$PWD/../deb/usr/bin/sixsum-check" -e"$PWD/../deb/usr/bin/sixsum-list" \
                2>/dev/null |
            sed -n 's/^shlibs:Depends=//p')
  [ -n "$depends" ] || { echo "$0: dpkg-shlibdeps found no Depends" >&2; exit 1; }
  mkdir -p "$root/DEBIAN"
  installed_size=$(du -k -s --apparent-size "$root/usr" | cut -f1)
  cat >"$root/DEBIAN/control" <<CONTROL
Package: sixsum
Version: $version
Architecture: $arch
Maintainer: sixsum developers <sixsum-dev@users.noreply.github.com>
Installed-Size: $installed_size
Depends: $depends
Section: utils
Priority: optional
Description: six checksums of one file on one line
 Adler-32, CRC-32, MD5, SHA-1, SHA-256 and SHA-512 of one file, each in its
 own pass, written as one line of lowercase hexadecimal and the path;
 sixsum-check checks files against lists of sums (sixsum's own lines, and
 the lines of sha256sum and the like); sixsum-list writes such lists for
 files and folders, each file read once, on every core.
CONTROL
  (cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums)
  normalise "$root"
  dpkg-deb --root-owner-group -Zxz --build "$root" "$out/sixsum_${version}_$arch.deb" >/dev/null

  # The .tar.gz: the same tree with its prefix as the top folder, to unpack anywhere.
  tree="$stage/tgz/$name"
  cmake --install "$build" --prefix "$tree" >/dev/null
  gzip -9n "$tree/share/man/man1/sixsum.1" "$tree/share/man/man1/sixsum-check.1" \
           "$tree/share/man/man1/sixsum-list.1" \
           "$tree/share/doc/sixsum/changelog"
  normalise "$stage/tgz"
  tar -C "$stage/tgz" --sort=name --owner=0 --group=0 --numeric-owner --format=gnu \
      --mtime="@$SOURCE_DATE_EPOCH" -cf - "$name" | gzip -9n >"$out/$name.tar.gz"
else
  name="sixsum-$version-win64"
  tree="$stage/zip/$name"
  cmake --install "$build" --prefix "$tree" >/dev/null
  normalise "$stage/zip"
  python3 scripts/zip_tree.py "$stage/zip" "$name" "$out/$name.zip"
fi

(cd "$out" && find . -maxdepth 1 -type f \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.zip' \) \
  -printf '%f\n' | LC_ALL=C sort | xargs sha256sum > SHA256SUMS)
rm -rf "$stage"
echo "packages in $out:"
cat "$out/SHA256SUMS"
