#!/usr/bin/env python3
"""A short look at the bots on the course: one headless match of real zp processes from a
checkpoint, stopped after a while, read back from every events file. Reports when stage one
started, who finished when (s after the start), and where the figures fell (z of each fall,
by stretch of the course). For tuning the bots before whole matches.

  bench/match/course_probe.py [--zp build/apps/zp] [--players 8] [--start-checkpoint 0]
                              [--seconds 90] [--seed 1] [--out DIR]
"""
import argparse
import collections
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

STRETCHES = [(-1e9, 14, "start"), (14, 40, "road 1"), (40, 52, "landing"),
             (52, 136, "bridge"), (136, 190, "pushers"), (190, 280, "tables"),
             (280, 310, "road 2"), (310, 1e9, "slope")]


def stretch(z):
    for lo, hi, name in STRETCHES:
        if lo <= z < hi:
            return name
    return "?"


def events(path):
    out = []
    try:
        with open(path) as f:
            for line in f:
                try:
                    out.append(json.loads(line))
                except ValueError:
                    pass
    except OSError:
        pass
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zp", default=os.path.join(os.path.dirname(__file__), "../../build/apps/zp"))
    ap.add_argument("--players", type=int, default=8)
    ap.add_argument("--start-checkpoint", type=int, default=-1)
    ap.add_argument("--seconds", type=float, default=90, help="race seconds to watch")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--out", default="")
    args = ap.parse_args()
    d = args.out or tempfile.mkdtemp(prefix="zp-probe-")
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    cmd = [args.zp, "--headless", "--local", "--bots", str(args.players - 1), "--seed",
           str(args.seed), "--capacity", str(args.players), "--data-dir", os.path.join(d, "main"),
           "--events", os.path.join(d, "main.jsonl"), "--events-dir", d]
    if args.start_checkpoint >= 0:
        cmd += ["--start-checkpoint", str(args.start_checkpoint)]
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    main_file = os.path.join(d, "main.jsonl")
    started = None
    deadline = time.time() + 120 + args.seconds
    while time.time() < deadline and p.poll() is None:
        time.sleep(1)
        if started is None:
            for e in events(main_file):
                if e.get("event") == "stage_started" and e.get("stage") == 1:
                    started = e["wall"]
                    deadline = time.time() + args.seconds
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
    files = [main_file] + [os.path.join(d, "bot_%d.jsonl" % i) for i in range(args.players - 1)]
    falls = collections.Counter()
    fall_z = []
    finishes = {}
    for i, f in enumerate(files):
        ev = events(f)
        two = min([e["wall"] for e in ev if e.get("event") == "stage_started"
                   and e.get("stage") == 2] or [1e18])
        for e in ev:
            if e.get("event") == "fell":
                falls[stretch(e.get("z", 0))] += 1
                fall_z.append(round(e.get("z", 0)))
            elif e.get("event") == "finished" and e.get("stage") == 1 and started \
                    and e["wall"] < two:
                finishes.setdefault(e["user"], (e["rank"], round(e["wall"] - started, 1)))
    real = sorted(t for r, t in finishes.values())
    print(json.dumps({"players": args.players, "start_checkpoint": args.start_checkpoint,
                      "seed": args.seed, "watched_s": args.seconds,
                      "finished": len(real), "finish_s": real,
                      "falls": sum(falls.values()), "falls_by_stretch": dict(falls),
                      "fall_z": sorted(fall_z), "events": d}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
