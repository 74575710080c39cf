#!/usr/bin/env bash
# Runs in-root.sh in a throwaway root: an overlay over BASE (a minimal Debian that debootstrap made)
# in a mount namespace of its own, so that BASE is never changed and everything the run changed
# is in the overlay's upper layer, which is listed once the run is over.
#   throwaway_root.sh BASE PACKAGE_DIR WORK
# WORK (in the root as /mnt/work) holds in-root.sh and receives upper-before.txt, upper-after.txt
# and upper-dirs.txt; PACKAGE_DIR is the root's /mnt/package, read-only. Exit status 77: no mount
# namespace can be made here.
set -euo pipefail
if [[ ${1:-} != --inside ]]; then
  # In a chroot whose folder is not a mount point, unshare cannot make the namespace's mounts
  # private ("cannot change root filesystem propagation"): say what to do instead (status 77).
  if ! problem=$(unshare --mount --propagation private true 2>&1); then
    if [[ $problem == *"cannot change root filesystem propagation"* ]]; then
      echo "no throwaway root: / is not a mount point (a chroot?); bind-mount the chroot's folder" \
        "onto itself before entering it (mount --rbind DIR DIR), or run outside it" >&2
      exit 77
    fi
    echo "no throwaway root: $problem" >&2
    exit 1
  fi
  exec unshare --mount --propagation private "$0" --inside "$@"
fi
shift
base=$1 packages=$2 work=$3

layers=$(mktemp -d)
mount -t tmpfs tmpfs "$layers"
mkdir "$layers/upper" "$layers/work" "$layers/root"
root=$layers/root
mount -t overlay overlay -o "lowerdir=$base,upperdir=$layers/upper,workdir=$layers/work" "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --bind /etc/resolv.conf "$root/etc/resolv.conf"
mount --bind "$work" "$root/mnt/work"
mount --bind -o ro "$packages" "$root/mnt/package"

list_upper() {
  (cd "$layers/upper" && find . -mindepth 1 ! -type d -printf '%y %p\n' | sort)
}
list_upper >"$work/upper-before.txt"
status=0
chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  /bin/bash /mnt/work/in-root.sh || status=$?
list_upper >"$work/upper-after.txt"
# Folders the run made, as opposed to those of BASE that the overlay copied up.
(cd "$layers/upper" && find . -mindepth 1 -type d | sort | while read -r dir; do
  [[ -d $base/$dir ]] || echo "$dir"
done) >"$work/upper-dirs.txt"
exit "$status"
