"""The earlier build, built and run beside this one: the goals that say "no worse than before"
compare with its programs measured in the same run, not with a figure of an earlier day.

The commit is the first word of bench/earlier-build.txt (the build of the summary run before); it is
exported with `git archive` and built once into the bench folder, Release as the default preset.
"""

import os
import subprocess
import sys

import common

COMMIT_FILE = os.path.join(common.BENCH, "earlier-build.txt")


def commit():
    with open(COMMIT_FILE) as f:
        return f.read().split()[0]


def folder():
    return os.path.join(common.WORK, "earlier-build", commit()[:12])


def ensure_built():
    """The earlier build's folder, built if it is not yet; exits with the reason if it cannot be."""
    root = folder()
    source, build = os.path.join(root, "source"), os.path.join(root, "build")
    done = os.path.join(root, "built")
    if os.path.exists(done):
        return build
    os.makedirs(source, exist_ok=True)
    archive = subprocess.run(["git", "-C", common.ROOT, "archive", commit()],
                             capture_output=True)
    if archive.returncode != 0:
        sys.exit("bench: cannot export the earlier build %s: %s"
                 % (commit(), archive.stderr.decode().strip()))
    subprocess.run(["tar", "-x", "-C", source], input=archive.stdout, check=True)
    # The corpus is a submodule, which git archive leaves out; the reader's bench needs no copy.
    subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DQUILLPLAY_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j6"], check=True, stdout=subprocess.DEVNULL)
    open(done, "w").close()
    return build


def program(name):
    build = ensure_built()
    for path in (os.path.join(build, "bench", name), os.path.join(build, "tools", name, name)):
        if os.access(path, os.X_OK):
            return path
    sys.exit("bench: the earlier build has no %s" % name)


def bundle():
    return os.path.join(ensure_built(), "Quillplay.app")


def label():
    return "the earlier build (%s)" % commit()[:7]
