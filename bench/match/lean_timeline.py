#!/usr/bin/env python3
"""Where a whole match's CPU goes over time, from the `lean` events every lean process writes
every 5 s (its CPU seconds so far, the bodies in its physics world, the remote figures it
simulates, the obstacles and hex floors it leaves out): per window of the match, the cores used by
all processes together and the means per process. Reads one match's events folder, as
bench/match/full_match.py leaves it (--out DIR: DIR/seed_S).

  bench/match/lean_timeline.py DIR/seed_S [--window 20]
"""
import argparse
import collections
import glob
import json
import os


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("--window", type=float, default=20)
    args = ap.parse_args()
    files = glob.glob(os.path.join(args.dir, "bot_*.jsonl")) + [os.path.join(args.dir, "main.jsonl")]
    runs, starts = {}, {}
    for path in files:
        lean = []
        try:
            with open(path) as f:
                for line in f:
                    try:
                        e = json.loads(line)
                    except ValueError:
                        continue
                    if e.get("event") == "stage_started":
                        k = e.get("stage")
                        starts[k] = min(starts.get(k, e["wall"]), e["wall"])
                    elif e.get("event") == "lean" and "cpu" in e:
                        lean.append(e)
        except OSError:
            continue
        runs[path] = lean
    if 1 not in starts:
        raise SystemExit("no stage-one start in " + args.dir)
    t0 = starts[1]
    print("stage starts (s from the race start): " +
          ", ".join("%d: %.1f" % (k, v - t0) for k, v in sorted(starts.items())))
    cpu = collections.defaultdict(float)
    seen = collections.defaultdict(list)
    procs = collections.defaultdict(set)
    for path, lean in runs.items():
        for prev, e in zip(lean, lean[1:]):
            w = int((e["wall"] - t0) // args.window)
            cpu[w] += e["cpu"] - prev["cpu"]
            seen[w].append(e)
            procs[w].add(path)
    print("%14s %6s %6s %7s %7s %7s %7s" % ("window s", "cores", "procs", "bodies", "remote",
                                            "props", "floors"))
    for w in sorted(cpu):
        es = seen[w]
        n = len(es)

        def mean(k):
            return sum(x.get(k, 0) for x in es) / n
        print("%6.0f..%6.0f %6.2f %6d %7.1f %7.1f %7.1f %7.1f" % (
            w * args.window, (w + 1) * args.window, cpu[w] / args.window, len(procs[w]),
            mean("bodies"), mean("remote_simulated"), mean("props_asleep"), mean("floors_asleep")))


if __name__ == "__main__":
    main()
