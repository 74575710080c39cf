#!/usr/bin/env bash
# Builds the Debian package build/quillplay_VERSION_ARCH.deb, and its debug symbols beside it as
# build/quillplay-dbgsym_VERSION_ARCH.ddeb, from a build of its own with Debian's hardening flags
# (build/package). Needs dpkg-dev; lintian, if installed, checks the result.
#   tools/make-deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
out=$source/build
build=$out/package
stage=$out/deb
export LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}

# Debian's compiler and linker flags (stack protector, fortify, relro), with sources named
# relative to the tree so that the debug symbols do not hold this machine's paths. Fortify adds
# warnings of its own (an unused result that a cast to void does not silence for GCC), which the
# developers' builds treat as errors; a package build reports them and goes on.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLPLAY_TESTS=OFF -DQUILLPLAY_WERROR=OFF \
  -DCMAKE_CXX_FLAGS="$cflags" -DCMAKE_C_FLAGS="$cflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "$(nproc)"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
rm -rf "$stage"
root=$stage/quillplay
dbg=$stage/quillplay-dbgsym
mkdir -p "$root/DEBIAN" "$dbg/DEBIAN"
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

# Debian keeps manual pages compressed and every package's copyright and changelog in its doc
# folder.
doc=$root/usr/share/doc/quillplay
install -d "$doc"
install -m 0644 tools/deb/copyright "$doc/copyright"
gzip -9n -c tools/deb/changelog >"$doc/changelog.gz"
gzip -9n "$root"/usr/share/man/man1/*.1

# Stripped binaries; their debug symbols go to the -dbgsym package, found by build ID.
build_ids=()
elves=()
while IFS= read -r -d '' file; do
  [[ $(head -c 4 "$file" | od -An -tx1 | tr -d ' ') == 7f454c46 ]] || continue
  elves+=("$file")
  id=$(readelf -n "$file" | sed -n 's/^ *Build ID: //p')
  debug=$dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  install -d "$(dirname "$debug")"
  objcopy --only-keep-debug --compress-debug-sections "$file" "$debug"
  chmod 0644 "$debug"
  if [[ $file == *.so ]]; then
    strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
  else
    strip --remove-section=.comment --remove-section=.note "$file"
  fi
  objcopy --add-gnu-debuglink="$debug" "$file"
  build_ids+=("$id")
done < <(find "$root/usr" -type f -print0 | sort -z)

# Dependencies from the libraries the binaries link. A module that links GTK is the desktop
# front-end, which the program loads only where GTK is there: GTK is recommended, not required.
needed=()
optional=()
for file in "${elves[@]}"; do
  if readelf -d "$file" | grep -q 'NEEDED.*libgtk-4'; then optional+=("$file"); else needed+=("$file"); fi
done
work=$stage/shlibdeps
mkdir -p "$work/debian"
printf 'Source: quillplay\n\nPackage: quillplay\nArchitecture: any\n' >"$work/debian/control"
shlibdeps=(-dDepends "${needed[@]}")
[[ ${#optional[@]} -gt 0 ]] && shlibdeps+=(-dRecommends "${optional[@]}")
(cd "$work" && dpkg-shlibdeps -O "${shlibdeps[@]}") >"$work/substvars"
depends=$(sed -n 's/^shlibs:Depends=//p' "$work/substvars")
recommends=$(sed -n 's/^shlibs:Recommends=//p' "$work/substvars")
rm -rf "$work"

find "$root" "$dbg" -type d -exec chmod 0755 {} +
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
(cd "$dbg" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$dbg/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums" "$dbg/DEBIAN/md5sums"

# The maintainer as Debian's own tools take it: DEBFULLNAME and DEBEMAIL (which may hold the whole
# "Name <address>"), else the project's team address.
if [[ ${DEBEMAIL:-} == *"<"* ]]; then
  maintainer=$DEBEMAIL
else
  maintainer="${DEBFULLNAME:-The Quillplay developers} <${DEBEMAIL:-quillplay@lists.quillplay.org}>"
fi
{
  echo "Package: quillplay"
  echo "Version: $version"
  echo "Architecture: $arch"
  echo "Maintainer: $maintainer"
  echo "Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)"
  echo "Depends: $depends"
  [[ -n $recommends ]] && echo "Recommends: $recommends"
  echo "Suggests: alsa-utils"
  echo "Section: sound"
  echo "Priority: optional"
  cat tools/deb/description
} >"$root/DEBIAN/control"
{
  echo "Package: quillplay-dbgsym"
  echo "Source: quillplay"
  echo "Version: $version"
  echo "Auto-Built-Package: debug-symbols"
  echo "Architecture: $arch"
  echo "Maintainer: $maintainer"
  echo "Installed-Size: $(du -sk --exclude=DEBIAN "$dbg" | cut -f1)"
  echo "Depends: quillplay (= $version)"
  echo "Section: debug"
  echo "Priority: optional"
  echo "Description: debug symbols for quillplay"
  echo "Build-Ids: ${build_ids[*]}"
} >"$dbg/DEBIAN/control"

deb=$out/quillplay_${version}_${arch}.deb
ddeb=$out/quillplay-dbgsym_${version}_${arch}.ddeb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
dpkg-deb --root-owner-group -Zxz --build "$dbg" "$ddeb" >/dev/null
echo "$deb"
echo "$ddeb"
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb"
fi
