"""Copies of the built bundle whose Resource.mid is a benchmark input, run on the virtual backend."""

import os
import shutil
import sys

import common


def bundle_with(kind, built=common.BUNDLE, name=None):
    """The executable of a copy of the bundle (this build's, or `built`) playing the generated file
    of this kind."""
    source = os.path.join(built, "Contents")
    if not os.access(os.path.join(source, "MacOS", "Quillplay"), os.X_OK):
        sys.exit("bench: the bundle is not built; run: cmake --build --preset default")
    path, _ = common.ensure_input(kind)
    copy = os.path.join(common.WORK, "bundles", name or kind, "Quillplay.app")
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(source, os.path.join(copy, "Contents"), symlinks=True)
    shutil.copyfile(path, os.path.join(copy, "Contents", "Resources", "Resource.mid"))
    return os.path.join(copy, "Contents", "MacOS", "Quillplay"), path
