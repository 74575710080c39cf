#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those missing.
#   tools/install-deps.sh            build and unit tests
#   tools/install-deps.sh --all      also the real-sequencer virtual machine, peers, benchmarks and
#                                    the Debian package's checks
#   tools/install-deps.sh --fuzz     also AFL++, for the long campaigns of tools/run-afl.sh (not CI)
set -euo pipefail

build=(build-essential cmake ninja-build pkg-config libasound2-dev libsystemd-dev libgtest-dev libgmock-dev
       libgtk-4-dev)
tests=(dbus-daemon python3 python3-mido python3-pyte clang libclang-rt-14-dev
       xvfb xdotool imagemagick at-spi2-core python3-pyatspi desktop-file-utils appstream libglib2.0-bin
       adwaita-icon-theme librsvg2-common libegl1 libgl1-mesa-dri weston)
vm=(qemu-system-x86 linux-image-amd64 busybox-static alsa-utils cpio)
bench=(stress-ng nodejs npm)
package=(dpkg-dev lintian debootstrap)
fuzz=(afl++)

wanted=("${build[@]}" "${tests[@]}")
if [[ "${1:-}" == "--all" ]]; then
  wanted+=("${vm[@]}" "${bench[@]}" "${package[@]}")
elif [[ "${1:-}" == "--fuzz" ]]; then
  wanted+=("${fuzz[@]}")
fi

missing=()
for pkg in "${wanted[@]}"; do
  # Something else may provide node and npm (nvm, a tarball); count that as installed.
  if [[ "$pkg" == nodejs || "$pkg" == npm ]] && command -v "${pkg/nodejs/node}" >/dev/null; then
    continue
  fi
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  run=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null || [[ -t 0 ]] && command -v sudo >/dev/null; then
  run=(sudo)
else
  echo "Cannot install packages: not root and no sudo. Install them by hand:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
