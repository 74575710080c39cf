#!/bin/sh
# Runs the installed bundle's executable by its full path, wherever the installation was moved to.
prefix=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd -P) || exit 1
exec "$prefix/lib/quillplay/Quillplay.app/Contents/MacOS/Quillplay" "$@"
