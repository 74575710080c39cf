#!/usr/bin/python3
"""Rewrites the tables of bench/README.md from the results of the last run (build/.../results).

    bench/report.py

Each section of the README holds its figures between <!-- results:NAME --> and
<!-- /results:NAME -->; a benchmark with no result from this run is marked as not run. The
machine, the date and the inputs' sizes are written between <!-- results:machine --> markers.
"""

import json
import os
import re
import sys

import common

README = os.path.join(common.BENCH, "README.md")
INPUT_KINDS = ("large", "dense", "sparse", "notes", "notes-humanized", "held", "sysex-heavy",
               "sysex-3125", "sysex-60000")


def section(name, text):
    return "<!-- results:%s -->\n%s\n<!-- /results:%s -->" % (name, text.strip("\n"), name)


def machine_text(results):
    machine = next(iter(results.values()))["machine"] if results else common.machine()
    lines = ["Figures from one run of `bench/run-all.sh` on %s: %d cores (`nproc`), %s, Linux %s."
             % (machine["date"], machine["nproc"], machine["cpu"], machine["kernel"]), "",
             "| input | bytes | events | messages sent | seconds |", "|---|---|---|---|---|"]
    for kind in INPUT_KINDS:
        summary = os.path.join(common.INPUTS, kind + ".mid.summary")
        if os.path.exists(summary):
            words = open(summary).read().split()
            s = {words[i]: words[i + 1] for i in range(0, len(words), 2)}
            seconds = "%.2f" % float(s["seconds"]) if kind != "large" else "—"
            lines.append("| `%s.mid` | %s | %s | %s | %s |" % (
                kind, s["bytes"], s["events"], s["messages"] if kind != "large" else "—", seconds))
    return "\n".join(lines)


def main():
    results = {}
    if os.path.isdir(common.RESULTS):
        for name in sorted(os.listdir(common.RESULTS)):
            if name.endswith(".json"):
                with open(os.path.join(common.RESULTS, name)) as f:
                    result = json.load(f)
                results[result["name"]] = result
    text = open(README).read()
    text = replace(text, "machine", machine_text(results))
    for name in re.findall(r"<!-- results:(\w+) -->", text):
        if name == "machine":
            continue
        body = common.markdown(results[name]) if name in results else (
            "Not run in the last summary run (see its output).")
        text = replace(text, name, body)
    with open(README, "w") as f:
        f.write(text)
    missing = [n for n in re.findall(r"<!-- results:(\w+) -->", text)
               if n != "machine" and n not in results]
    if missing:
        print("bench: no results for %s" % ", ".join(missing), file=sys.stderr)
        return 1
    return 0


def replace(text, name, body):
    pattern = re.compile(r"<!-- results:%s -->.*?<!-- /results:%s -->" % (name, name), re.S)
    return pattern.sub(lambda _: section(name, body), text)


if __name__ == "__main__":
    sys.exit(main())
