#!/usr/bin/env python3
"""Seeded whole matches of real zp processes: `zp --headless --local --bots 23 --seed S` each,
read back from every process's events file. Reports per match and over all of them: players in
stage one, qualifiers, stage-two ranks, whether there was exactly one winner, the stage lengths,
the CPU of all processes (cores on average) and the bytes each client sent and received.

  bench/match/full_match.py [--zp build/apps/zp] [--matches 20] [--first-seed 1] [--bots 23]
                            [--capacity 24] [--start-checkpoint K] [--jobs 2] [--out DIR]
                            [--table FILE]

--jobs runs that many matches at once (each takes about two cores); --table writes the per-match
figures and their summary as a Markdown table; --reread reads the matches in --out again. Per
match also: the stage-one finishers (who crossed the line before the stage-two countdown), the
first finish, the falls, and how well skill orders the race (Spearman's rho of the bots' skill
against their stage-one rank: -1 a perfect order, 0 none).
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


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


def one_match(args, seed, root):
    d = os.path.join(root, "seed_%d" % seed)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    cmd = [args.zp, "--headless", "--local", "--bots", str(args.bots), "--seed", str(seed),
           "--data-dir", os.path.join(d, "main"), "--events", os.path.join(d, "main.jsonl"),
           "--events-dir", d]
    if args.capacity != 24:
        cmd += ["--capacity", str(args.capacity)]
    if args.start_checkpoint >= 0:
        cmd += ["--start-checkpoint", str(args.start_checkpoint)]
    t0 = time.time()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=args.timeout)
    wall = time.time() - t0
    with open(os.path.join(d, "main.out"), "w") as f:
        f.write(p.stdout)
    return read_match(args, seed, d, p.stdout, p.returncode, wall)


def read_match(args, seed, d, stdout, returncode, wall):
    files = [os.path.join(d, "main.jsonl")] + [
        os.path.join(d, "bot_%d.jsonl" % i) for i in range(args.bots)]
    ranks = {1: {}, 2: {}}
    disagree = 0
    qualified = set()
    starts = {1: None, 2: None}
    players = 0
    won = None
    finish_walls = {}
    falls = 0
    own_of = {}
    countdown_two = None
    traffic = []
    for f in files:
        ev = events(f)
        last = None
        own = next((e.get("user") for e in ev if e.get("event") == "spawned"), None)
        if own:
            own_of[f] = own
        for e in ev:
            name = e.get("event")
            if name == "finished" and e.get("stage") in (1, 2):
                s, u, r = e["stage"], e["user"], e["rank"]
                if u in ranks[s] and ranks[s][u] != r:
                    disagree += 1
                ranks[s].setdefault(u, r)
                if s == 1 and e.get("qualified"):
                    qualified.add(u)
                if s == 1 and f == files[0]:
                    finish_walls.setdefault(u, e["wall"])
                if s == 2 and r == 1:
                    won = e["wall"] if won is None else min(won, e["wall"])
            elif name == "stage_started":
                s = e.get("stage")
                if starts[s] is None or e["wall"] < starts[s]:
                    starts[s] = e["wall"]
                if s == 1:
                    players = max(players, e.get("players", 0))
            elif name == "stage_countdown" and e.get("stage") == 2:
                if countdown_two is None or e["wall"] < countdown_two:
                    countdown_two = e["wall"]
            elif name == "traffic":
                last = e
            elif name == "fell" and e.get("user") == own:
                falls += 1
        if last:
            traffic.append(last["bytes_sent"] + last["bytes_received"])
    # Finishers: stage-one finishes the parent executed before the stage-two countdown (later
    # ones are the ranking of those still racing).
    two_at = countdown_two or starts[2] or 1e18
    crossed = sorted(w - starts[1] for w in finish_walls.values() if starts[1] and w < two_at)
    # How well skill orders the race: Spearman's rho between a bot's skill (bot i of n gets
    # 0.15 + 0.85 i / (n - 1)) and its stage-one rank; -1 would be a perfect order.
    pairs = []
    for i in range(args.bots):
        u = own_of.get(os.path.join(d, "bot_%d.jsonl" % i))
        if u in ranks[1]:
            pairs.append((i, ranks[1][u]))
    rho = None
    if len(pairs) > 2:
        # pairs are in skill order; the place of each in the race order
        place = {k: j for j, k in enumerate(sorted(range(len(pairs)), key=lambda k: pairs[k][1]))}
        n = len(pairs)
        rho = round(1 - 6 * sum((k - place[k]) ** 2 for k in range(n)) / (n * (n * n - 1)), 2)
    cpu = re.search(r"cpu: ([0-9.]+) s in (\d+) processes, ([0-9.]+) cores", stdout)
    two = sorted(ranks[2].values())
    return {
        "seed": seed,
        "exit": returncode,
        "players": players,
        "stage_one_ranks": len(ranks[1]),
        "qualifiers": len(qualified),
        "stage_two_ranks": two,
        "one_winner": two.count(1) == 1 and len(set(two)) == len(two),
        "files_agree": disagree == 0,
        "finishers": len(crossed),
        "first_finish_s": round(crossed[0], 1) if crossed else None,
        "falls": falls,
        "skill_rank_rho": rho,
        "stage_one_s": round(starts[2] - starts[1], 1) if starts[1] and starts[2] else None,
        "stage_two_s": round(won - starts[2], 1) if won and starts[2] else None,
        "wall_s": round(wall, 1) if wall is not None else None,
        "cores": float(cpu.group(3)) if cpu else None,
        "bytes_per_client": int(sum(traffic) / len(traffic)) if traffic else None,
    }


def table(results, summary):
    cols = ["seed", "players", "finishers", "first_finish_s", "falls", "skill_rank_rho",
            "stage_one_s",
            "qualifiers", "stage_two_s", "one_winner", "files_agree", "wall_s", "cores",
            "bytes_per_client"]
    out = ["| " + " | ".join(cols) + " |", "|" + "---|" * len(cols)]
    for r in results:
        out.append("| " + " | ".join(str(r.get(c)) for c in cols) + " |")
    out.append("")
    out.append("Summary: " + ", ".join("%s %s" % (k, v) for k, v in summary.items()
                                       if k != "events"))
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zp", default=os.path.join(os.path.dirname(__file__), "../../build/apps/zp"))
    ap.add_argument("--matches", type=int, default=20)
    ap.add_argument("--first-seed", type=int, default=1)
    ap.add_argument("--bots", type=int, default=23)
    ap.add_argument("--capacity", type=int, default=24)
    ap.add_argument("--start-checkpoint", type=int, default=-1)
    ap.add_argument("--timeout", type=float, default=900)
    ap.add_argument("--out", default="")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--table", default="")
    ap.add_argument("--reread", action="store_true",
                    help="read the matches already in --out again instead of playing them")
    args = ap.parse_args()
    root = args.out or tempfile.mkdtemp(prefix="zp-matches-")
    results = []
    if args.reread:
        for i in range(args.matches):
            seed = args.first_seed + i
            d = os.path.join(root, "seed_%d" % seed)
            out = ""
            if os.path.exists(os.path.join(d, "main.out")):
                with open(os.path.join(d, "main.out")) as f:
                    out = f.read()
            r = read_match(args, seed, d, out, None, None)
            results.append(r)
            print(json.dumps(r), flush=True)
    else:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = [pool.submit(one_match, args, args.first_seed + i, root)
                       for i in range(args.matches)]
            for fut in concurrent.futures.as_completed(futures):
                r = fut.result()
                results.append(r)
                print(json.dumps(r), flush=True)
    results.sort(key=lambda r: r["seed"])
    ok = sum(1 for r in results if r["one_winner"])
    def mean(key):
        v = [r[key] for r in results if r[key] is not None]
        return round(sum(v) / len(v), 2) if v else None
    def within(key, lo, hi):
        return sum(1 for r in results if r[key] is not None and lo <= r[key] <= hi)
    summary = {"matches": len(results), "one_winner": ok,
               "finishers": mean("finishers"),
               "matches_with_12_finishers": sum(1 for r in results if r["finishers"] >= 12),
               "first_finish_s": mean("first_finish_s"),
               "falls": mean("falls"), "skill_rank_rho": mean("skill_rank_rho"),
               "stage_one_s": mean("stage_one_s"),
               "stage_one_60_150": within("stage_one_s", 60, 150),
               "stage_two_s": mean("stage_two_s"),
               "stage_two_60_120": within("stage_two_s", 60, 120),
               "qualifiers": mean("qualifiers"),
               "cores": mean("cores"), "bytes_per_client": mean("bytes_per_client"),
               "events": root}
    print(json.dumps(summary))
    if args.table:
        with open(args.table, "w") as f:
            f.write(table(results, summary))
    return 0


if __name__ == "__main__":
    sys.exit(main())
