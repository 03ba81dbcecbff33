#!/usr/bin/env python3
"""The CPU of a 24-process match over a window of its race, for comparing builds when a whole
match takes too long: starts `zp --headless --local --bots N --seed S`, waits `--from` seconds,
sums the user and system time of the match's processes (this player's and every bot's) over
`--seconds`, prints the cores used on average (all, per bot, this player's), then stops it.

  bench/match/cpu_window.py [--zp build/apps/zp] [--seed 1] [--bots 23] [--from 40] [--seconds 60]
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time


def children_of(pid):
    """Every descendant of pid (the bots are children of this player's process)."""
    kids = {}
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % p) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            kids.setdefault(ppid, []).append(int(p))
        except (OSError, ValueError, IndexError):
            pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, ValueError, IndexError):
        return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zp", default=os.path.join(os.path.dirname(__file__), "../../build/apps/zp"))
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--bots", type=int, default=23)
    ap.add_argument("--from", dest="start", type=float, default=40)
    ap.add_argument("--seconds", type=float, default=60)
    args = ap.parse_args()
    root = tempfile.mkdtemp(prefix="zp-cpu-window-")
    cmd = [args.zp, "--headless", "--local", "--bots", str(args.bots), "--seed", str(args.seed),
           "--data-dir", os.path.join(root, "main"), "--events", os.path.join(root, "main.jsonl"),
           "--events-dir", root]
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(args.start)
        pids = children_of(p.pid)
        before = {q: cpu_ticks(q) for q in pids}
        t0 = time.time()
        time.sleep(args.seconds)
        wall = time.time() - t0
        after = {q: cpu_ticks(q) for q in pids}
    finally:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
    tick = os.sysconf("SC_CLK_TCK")
    used = {q: (after[q] - before[q]) / tick / wall for q in pids
            if before.get(q) is not None and after.get(q) is not None}
    bots = [v for q, v in used.items() if q != p.pid]
    print("load average %.1f %.1f %.1f" % os.getloadavg())
    print("processes %d, %.2f cores; this player %.3f; per bot mean %.3f, max %.3f" %
          (len(used), sum(used.values()), used.get(p.pid, 0), sum(bots) / max(1, len(bots)),
           max(bots or [0])))


if __name__ == "__main__":
    sys.exit(main())
