#!/usr/bin/env python3
"""Checks that the #include lines between folders run one way, from the top down:

    app, playback          the application: the platform's API (platform/include) alone
    adapters               the C API's entry points (platform/*/*_api.cpp, platform/ui/api/)
    runtime                the composition root (platform/runtime/)
    ui midi sequencing system
                           the services: another service only where it is built on it
                           (SERVICE_USES), through its headers, never in a cycle
    clock                  platform/clock/: the clock and the one way to wait
    common                 platform/common/
    api                    platform/include/

A layer may include its own and those below it. Tests, tools and benchmarks may include anything.
An include is not the only way up: a function declared below and defined above is a call up too,
so the built libraries are checked as well: no service library may need a symbol that only the
runtime or an adapter library defines.

    include_graph.py ROOT [SERVICE.a ... -- UPPER.a ...]
        prints every forbidden include (and call up) and exits 1 if there is one
"""

import pathlib
import re
import subprocess
import sys

SERVICES = ("ui", "midi", "sequencing", "system")
# The one service built on another: the player plays to the MIDI service's outputs. What the
# services report to the window goes through common/feedback.h, not the window system's headers.
SERVICE_USES = {("sequencing", "midi")}
RANK = {"api": 0, "common": 1, "clock": 2, "service": 3, "runtime": 4, "adapters": 5, "app": 6}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def part_of_file(relative):
    """(layer, service or None) of a source file, or None for one that is not checked."""
    parts = relative.parts
    if parts[0] in ("app", "playback"):
        return "app", None
    if parts[0] != "platform" or len(parts) < 3:
        return None
    folder = parts[1]
    inside = "/".join(parts[1:])
    if folder == "include":
        return "api", None
    if folder in ("common", "clock", "runtime"):
        return folder, None
    if folder in SERVICES:
        if relative.name.endswith("_api.cpp") or inside.startswith("ui/api/"):
            return "adapters", folder
        return "service", folder
    return None


def part_of_include(name, including):
    """(layer, service) that an include names, seen from the file that has it."""
    first = name.split("/")[0]
    if first == "platform":
        return "api", None
    if first in ("common", "clock", "runtime"):
        return first, None
    if first in SERVICES:
        return "service", first
    if including[0] == "app":
        return "app", None  # the application's own headers, beside it
    return None


def describe(part):
    layer, service = part
    return layer if service is None else "%s %s" % (service, layer)


def check(root):
    """Forbidden includes as lines of text, and the service-to-service edges found."""
    faults = []
    edges = set()
    paths = [p for top in ("app", "playback", "platform") for p in (root / top).rglob("*")]
    for path in sorted(paths):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(root)
        mine = part_of_file(relative)
        if mine is None:
            continue
        layer, service = mine
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            name = match.group(1)
            theirs = part_of_include(name, mine)
            if theirs is None:
                continue
            their_layer, their_service = theirs
            line = text.count("\n", 0, match.start()) + 1
            where = "%s:%d: %s includes %s (%s)" % (relative, line, describe(mine), name,
                                                    describe(theirs))
            if layer == "app" and their_layer not in ("api", "app"):
                faults.append(where + ": the application sees only the API")
            elif RANK[their_layer] > RANK[layer]:
                faults.append(where + ": a lower part includes a higher one")
            elif layer == "service" and their_layer == "service" and their_service != service:
                edges.add((service, their_service))
                if (service, their_service) not in SERVICE_USES:
                    faults.append(where + ": a service is not built on that one")
    faults += ["services include each other in a cycle: " + " -> ".join(cycle)
               for cycle in cycles(edges)]
    return faults, edges


def cycles(edges):
    """One cycle through each service that is on one."""
    found = []
    for start in SERVICES:
        stack = [(start, [start])]
        while stack:
            node, path = stack.pop()
            for a, b in sorted(edges):
                if a != node:
                    continue
                if b == start:
                    found.append(path + [b])
                    stack.clear()
                    break
                if b not in path:
                    stack.append((b, path + [b]))
    return found


def symbols(library, which):
    """The symbols a static library defines or needs (which: "--defined-only", "--undefined-only")."""
    out = subprocess.run(["nm", which, library], check=True, capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines()
            if len(line.split()) >= 2 and line.split()[-2] not in ("w", "W", "V", "v")}


def calls_up(services, uppers):
    """Lines naming each symbol a service library needs that only an upper library defines."""
    defined_above = set().union(*(symbols(u, "--defined-only") for u in uppers))
    defined_below = set().union(*(symbols(s, "--defined-only") for s in services))
    found = [(pathlib.Path(service).name, name) for service in services
             for name in sorted(symbols(service, "--undefined-only") & (defined_above - defined_below))]
    readable = subprocess.run(["c++filt"], input="\n".join(name for _, name in found), check=True,
                              capture_output=True, text=True).stdout.splitlines()
    return ["%s needs %s, defined above it" % (library, name)
            for (library, _), name in zip(found, readable)]


def main(argv):
    root = pathlib.Path(argv[1])
    libraries = argv[2:]
    faults, edges = check(root)
    if libraries:
        split = libraries.index("--")
        faults += calls_up(libraries[:split], libraries[split + 1:])
    for fault in faults:
        print(fault)
    print("services including another: %s" % (
        ", ".join("%s -> %s" % edge for edge in sorted(edges)) or "none"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
