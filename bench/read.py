#!/usr/bin/python3
"""Reading Standard MIDI Files: ours against python3-mido and the npm package midi-file, in one run.

    bench/read.py [--quick]

The large generated file and the corpus are read by: our reader linked into bench_read (no
process start), smfdump --summary as a process (with process start), midi-file under node, and
mido. Each time covers reading the file from disk and parsing it. Events are the file's events,
meta events included, as midi-file counts them, so events/s means the same for every reader.
Peak memory is the max RSS of a process that reads the large file once.
"""

import json
import os
import subprocess
import sys

import earlier_build
import common

# Rounds of ours and the earlier build reading the large file in turn, and how much slower than
# the earlier build's best ours may read it and still count as no slower (the rounds' own noise).
BASELINE_ROUNDS = 3
SAME_SPEED = 0.97

NODE_PEER = os.path.join(common.BENCH, "peers", "read_midi_file.js")
BYTES_ONLY = "ours, the files' bytes alone (bench_read --bytes-only: open, fstat, read, close)"
MIDO_PEER = os.path.join(common.BENCH, "peers", "read_mido.py")


def ensure_node_peer():
    if not os.path.isdir(os.path.join(common.BENCH, "node_modules", "midi-file")):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--silent"], cwd=common.BENCH,
                       check=True)


def timed(argv, files):
    """Per file: {"ok", "events", "seconds"} from a reader that prints JSON lines, and the max RSS
    of the reader's process in bytes."""
    out, err, _, usage, status = common.child_usage(argv + files)
    if status != 0:
        sys.exit("bench: %s failed: %s" % (argv[0], err))
    return {r["file"]: r for r in map(json.loads, out.splitlines())}, usage.ru_maxrss * 1024


def process_times(argv, repeat):
    """Wall time of a whole process, median over repeat runs, and its max RSS in bytes."""
    walls, rss = [], 0
    for _ in range(repeat):
        _, _, wall, usage, status = common.child_usage(argv)
        if status != 0:
            return None, None
        walls.append(wall)
        rss = max(rss, usage.ru_maxrss * 1024)
    return common.median(walls), rss


def main(argv):
    quick = "--quick" in argv
    ensure_node_peer()
    bench_read = common.program("bench_read")
    smfdump = common.program("smfdump")
    large, _ = common.ensure_input("large")
    large_size = os.path.getsize(large)

    readers = {
        "ours (bench_read, in process)": [bench_read, "5"],
        "midi-file 1.2.4 (node)": ["node", NODE_PEER, "3"],
        "python3-mido %s" % mido_version(): [common.PYTHON, MIDO_PEER, "1"],
    }
    big, peer_rss = {}, {}
    for name, cmd in readers.items():
        by_file, peer_rss[name] = timed(cmd, [large])
        big[name] = by_file[large]
    events = big["midi-file 1.2.4 (node)"]["events"]
    ours_name = next(iter(readers))
    mido_name = list(readers)[2]
    node_name = list(readers)[1]
    best = {name: min(r["seconds"]) if r["ok"] else float("nan") for name, r in big.items()}
    smfdump_wall, smfdump_rss = process_times([smfdump, "--summary", large], 5)
    best["ours (smfdump --summary, whole process)"] = smfdump_wall

    rows = [["reader", "MB/s", "events/s", "× mido", "× midi-file"]]
    for name in [ours_name, "ours (smfdump --summary, whole process)", node_name, mido_name]:
        t = best[name]
        rows.append([name, "%.1f" % (large_size / t / 1e6), "%.2f M" % (events / t / 1e6),
                     "%.1f" % (best[mido_name] / t), "%.2f" % (best[node_name] / t)])
    ours_t = best[ours_name]
    ours_mbps = large_size / ours_t / 1e6
    side_by_side = beside_the_earlier_build(bench_read, large)
    now_mbps, before_mbps = (large_size / side_by_side[k] / 1e6 for k in ("ours", "before"))

    # Peak memory: one read of the large file in a process of its own.
    messages = big[ours_name]["events"]
    bound = large_size + 32 * messages
    _, _, _, usage, _ = common.child_usage([bench_read, "1", large])
    ours_rss = usage.ru_maxrss * 1024
    _, _, _, usage, _ = common.child_usage([bench_read, "1", os.path.join(common.CORPUS,
                                                                          "test-empty.mid")])
    baseline_rss = usage.ru_maxrss * 1024
    del peer_rss[ours_name]

    corpus_rows, corpus_goal, (corpus_mbps, corpus_vs_node, floor_vs_node) = corpus(
        readers, ours_name, mido_name, node_name, smfdump, quick)

    mem_rows = [["process reading the large file", "max RSS", "÷ bound"]]
    mem_rows.append(["ours (bench_read)", mib(ours_rss), "%.2f" % (ours_rss / bound)])
    mem_rows.append(["ours (smfdump --summary)", mib(smfdump_rss), "%.2f" % (smfdump_rss / bound)])
    for name, rss in peer_rss.items():
        mem_rows.append([name, mib(rss), "%.2f" % (rss / bound)])

    goals = [["goal", "figure", ""],
             ["≥ 200 MB/s on the large file (on this machine, in this run)", "%.0f MB/s" % ours_mbps,
              common.information(ours_mbps >= 200)],
             ["≥ 20× mido (large file)", "%.0f×" % (best[mido_name] / ours_t),
              common.goal(best[mido_name] / ours_t >= 20)],
             ["ahead of midi-file (large file)", "%.1f×" % (best[node_name] / ours_t),
              common.goal(best[node_name] / ours_t > 1)],
             corpus_goal,
             ["corpus in process ≥ 80% of the large file's MB/s, same run",
              "%.0f MB/s against %.0f MB/s (%.0f%%)" % (corpus_mbps, ours_mbps,
                                                        100 * corpus_mbps / ours_mbps),
              common.goal(corpus_mbps >= 0.8 * ours_mbps)],
             ["corpus in process ≥ 15× midi-file", "%.1f× (the files' bytes alone, unparsed: "
              "%.1f×)" % (corpus_vs_node, floor_vs_node), common.goal(corpus_vs_node >= 15)],
             ["large file no slower than %s, read in turn with it (within %.0f%%)" % (
                 earlier_build.label(), 100 * (1 - SAME_SPEED)),
              "%.0f MB/s against %.0f MB/s (%.2f×)" % (now_mbps, before_mbps,
                                                       now_mbps / before_mbps),
              common.goal(now_mbps >= SAME_SPEED * before_mbps)],
             ["peak memory < file size + 32 B/event", "%s of %s bound (%s of it the process "
              "without a file)" % (mib(ours_rss), mib(bound), mib(baseline_rss)),
              common.goal(ours_rss < bound)]]
    notes = ["Large file: %s, %.1f MB, %d events (%d messages kept by our reader), format 1, 8 "
             "tracks. Times are the best of 5 (ours), 3 (midi-file) and 1 (mido) reads; the "
             "whole-process row is the median of 5 runs." % (os.path.basename(large),
                                                              large_size / 1e6, events, messages)]
    common.save("read", "bench/read.py", [goals, rows, mem_rows, corpus_rows], notes)


def beside_the_earlier_build(bench_read, large):
    """The best time of ours and of the earlier build's bench_read on the large file, read in
    turn, so that both meet the same load."""
    programs = {"ours": bench_read, "before": earlier_build.program("bench_read")}
    best = {name: float("inf") for name in programs}
    for _ in range(BASELINE_ROUNDS):
        for name, path in programs.items():
            by_file, _ = timed([path, "5"], [large])
            best[name] = min(best[name], min(by_file[large]["seconds"]))
    return best


def corpus(readers, ours_name, mido_name, node_name, smfdump, quick):
    files = sorted(os.path.join(common.CORPUS, f) for f in os.listdir(common.CORPUS)
                   if f.endswith(".mid"))
    repeat = {ours_name: "20", node_name: "20", mido_name: "3" if not quick else "1"}
    results = {name: timed(cmd[:-1] + [repeat[name]], files)[0] for name, cmd in readers.items()}
    common_files = [f for f in files if all(results[n][f]["ok"] for n in results)]
    size = sum(os.path.getsize(f) for f in common_files)
    events = sum(results[node_name][f]["events"] for f in common_files)
    total = {name: sum(common.median(results[name][f]["seconds"]) for f in common_files)
             for name in results}
    walls = []
    for _ in range(3):
        wall = 0.0
        for f in common_files:
            _, _, w, _, _ = common.child_usage([smfdump, "--summary", f])
            wall += w
        walls.append(wall)
    total["ours (smfdump --summary, one process a file)"] = common.median(walls)
    # The floor under every reader here: the same files' bytes read as ours reads them, unparsed.
    bare = timed([readers[ours_name][0], "--bytes-only", repeat[ours_name]], common_files)[0]
    total[BYTES_ONLY] = sum(common.median(bare[f]["seconds"]) for f in common_files)
    rows = [["corpus: %d files all readers accept, %.0f kB, %d events" % (
        len(common_files), size / 1e3, events), "MB/s", "events/s", "× mido", "× midi-file"]]
    for name in [ours_name, BYTES_ONLY, "ours (smfdump --summary, one process a file)", node_name,
                 mido_name]:
        t = total[name]
        rate = "—" if name == BYTES_ONLY else "%.2f M" % (events / t / 1e6)  # none parsed
        rows.append([name, "%.1f" % (size / t / 1e6), rate, "%.1f" % (total[mido_name] / t),
                     "%.2f" % (total[node_name] / t)])
    ratio = total[mido_name] / total[ours_name]
    goal_row = ["corpus: ≥ 20× mido, ahead of midi-file", "%.0f× mido, %.1f× midi-file" % (
        ratio, total[node_name] / total[ours_name]),
        common.goal(ratio >= 20 and total[node_name] > total[ours_name])]
    return rows, goal_row, (size / total[ours_name] / 1e6, total[node_name] / total[ours_name],
                            total[node_name] / total[BYTES_ONLY])


def mido_version():
    return subprocess.run([common.PYTHON, "-c", "import mido; print(mido.__version__)"],
                          capture_output=True, text=True).stdout.strip()


def mib(n):
    return "%.1f MiB" % (n / (1 << 20))


if __name__ == "__main__":
    main(sys.argv)
