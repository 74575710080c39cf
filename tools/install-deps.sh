#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only those missing.
#   tools/install-deps.sh --demo     building, and tools/run-demo.sh
#   tools/install-deps.sh            building, and the unit and end-to-end tests
#   tools/install-deps.sh --all      also the real-sequencer virtual machine, peers, benchmarks and
#                                    the Debian package's checks
#   tools/install-deps.sh --fuzz     also AFL++, for the long campaigns of tools/run-afl.sh (not CI)
set -euo pipefail

# Configuring the default preset finds GoogleTest and Python, so the demo's build needs them too.
build=(build-essential cmake ninja-build pkg-config libasound2-dev libsystemd-dev libgtest-dev libgmock-dev
       libgtk-4-dev python3)
tests=(dbus-daemon python3-mido python3-pyte clang libclang-rt-14-dev
       xvfb xdotool imagemagick at-spi2-core python3-pyatspi desktop-file-utils appstream libglib2.0-bin
       adwaita-icon-theme librsvg2-common libegl1 libgl1-mesa-dri weston metacity x11-utils)
vm=(qemu-system-x86 linux-image-amd64 busybox-static alsa-utils cpio)
bench=(stress-ng nodejs npm pmidi drumstick-tools midish)
package=(dpkg-dev lintian debootstrap)
fuzz=(afl++)

case "${1:-}" in
  --demo) wanted=("${build[@]}") ;;
  "") wanted=("${build[@]}" "${tests[@]}") ;;
  --all) wanted=("${build[@]}" "${tests[@]}" "${vm[@]}" "${bench[@]}" "${package[@]}") ;;
  --fuzz) wanted=("${build[@]}" "${tests[@]}" "${fuzz[@]}") ;;
  *)
    echo "usage: tools/install-deps.sh [--demo|--all|--fuzz]" >&2
    exit 2
    ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  # Something else may provide node and npm (nvm, a tarball); count that as installed.
  if [[ "$pkg" == nodejs || "$pkg" == npm ]] && command -v "${pkg/nodejs/node}" >/dev/null; then
    continue
  fi
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

# sudo resets the environment, so the front-end setting goes on its command line.
if [[ $(id -u) -eq 0 ]]; then
  run=(env DEBIAN_FRONTEND=noninteractive)
elif command -v sudo >/dev/null && { sudo -n true 2>/dev/null || [[ -t 0 ]]; }; then
  run=(sudo DEBIAN_FRONTEND=noninteractive)
else
  echo "tools/install-deps.sh: missing packages, and neither root nor sudo to install them;" \
    "as root, run: apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
"${run[@]}" apt-get update -qq
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
