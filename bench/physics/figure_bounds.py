#!/usr/bin/env python3
"""The figures' bounds, every model, from zp-lab runs: the calm scenarios' joint gaps, stand,
walk and turn, the knockdown, the car over 30 seeds and the ball over 10; with --course also the
race's runner over the course (seeds 1..4) and hexfall with 12 figures.

  bench/physics/figure_bounds.py [--models Bobby,Chunk,Stretch] [--jobs 3] [--course]
                                 [--set Field=value ...] [--json FILE]

Every run is its own zp-lab process (`build/apps/zp-lab`, or $ZP_BUILD_DIR/apps/zp-lab), at most
--jobs at once. Prints one row per bound with each model's figure and whether it holds; exits 1
when a bound fails.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LAB = os.path.join(os.environ.get("ZP_BUILD_DIR", os.path.join(TOP, "build")), "apps", "zp-lab")


def run(args):
    out = subprocess.run([LAB] + args, capture_output=True, text=True,
                         env=dict(os.environ, SDL_VIDEODRIVER="offscreen"))
    lines = [l for l in out.stdout.splitlines() if l.startswith("{")]
    if not lines:
        return {"error": "no result: " + " ".join(args) + " " + out.stderr[-300:]}
    return json.loads(lines[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--models", default="Bobby,Chunk,Stretch")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--car-seeds", type=int, default=30)
    ap.add_argument("--ball-seeds", type=int, default=10)
    ap.add_argument("--course", action="store_true", help="also the course (seeds 1..4), hexfall")
    ap.add_argument("--set", action="append", default=[], help="Field=value, to every run")
    ap.add_argument("--json", help="write every run's result here")
    a = ap.parse_args()
    models = a.models.split(",")
    extra = sum((["--set", s] for s in a.set), [])

    jobs = {}  # key -> argument list
    for m in models:
        base = ["--model", m] + extra
        jobs[(m, "stand")] = ["stand", "--seconds", "60"] + base
        for s in ("walk", "turn", "jump", "punch", "knockdown"):
            jobs[(m, s)] = [s] + base
        jobs[(m, "crowd")] = ["crowd", "--seconds", "10"] + base
        for k in range(1, a.car_seeds + 1):
            jobs[(m, "car", k)] = ["car", "--seed", str(k), "--seconds", "10"] + base
        for k in range(1, a.ball_seeds + 1):
            jobs[(m, "ball", k)] = ["ball", "--seed", str(k), "--seconds", "10"] + base
        if a.course:
            for k in range(1, 5):
                jobs[(m, "course", k)] = ["course", "--seed", str(k)] + base
    if a.course:
        jobs[("mixed", "hexfall")] = ["hexfall", "--figures", "12", "--model", "mixed"] + extra
    with ThreadPoolExecutor(a.jobs) as pool:
        results = dict(zip(jobs, pool.map(run, jobs.values())))
    if a.json:
        with open(a.json, "w") as f:
            json.dump({" ".join(map(str, k)): v for k, v in results.items()}, f, indent=1)
    errors = [(k, v["error"]) for k, v in results.items() if "error" in v]
    for k, e in errors:
        print("error", k, e, file=sys.stderr)

    rows = []  # (bound, {model: (text, ok)})

    def row(name, fn):
        cells = {}
        for m in models:
            try:
                cells[m] = fn(m)
            except (KeyError, TypeError, statistics.StatisticsError) as e:
                cells[m] = ("? " + str(e), False)
        rows.append((name, cells))

    def one(m, s, field):
        return results[(m, s)][field]

    def seeds(m, s, n):
        return [results[(m, s, k)] for k in range(1, n + 1)]

    car = lambda m: seeds(m, "car", a.car_seeds)
    ball = lambda m: seeds(m, "ball", a.ball_seeds)
    for s in ("stand", "walk", "turn", "jump", "punch", "crowd"):
        row(f"{s}: max_joint_gap <= 0.03",
            lambda m, s=s: (f"{one(m, s, 'max_joint_gap'):.3f}", one(m, s, "max_joint_gap") <= 0.03))
    row("stand 60 s: max_tilt_deg < 10", lambda m: (f"{one(m, 'stand', 'max_tilt_deg'):.2f}",
                                                    one(m, "stand", "max_tilt_deg") < 10))
    row("stand 60 s: root_drift < 0.5", lambda m: (f"{one(m, 'stand', 'root_drift'):.2f}",
                                                   one(m, "stand", "root_drift") < 0.5))
    row("walk: mean_speed >= 7", lambda m: (f"{one(m, 'walk', 'mean_speed'):.2f}",
                                            one(m, "walk", "mean_speed") >= 7))
    row("walk: fell (no)", lambda m: (str(one(m, "walk", "fell")), not one(m, "walk", "fell")))
    row("walk: max_tilt_deg (info)", lambda m: (f"{one(m, 'walk', 'max_tilt_deg'):.1f}", True))
    row("turn: seconds_to_face <= 1",
        lambda m: (f"{one(m, 'turn', 'seconds_to_face'):.2f}",
                   0 <= one(m, "turn", "seconds_to_face") <= 1))
    for s, get in (("knockdown", lambda m: [results[(m, "knockdown")]]), ("car", car),
                   ("ball", ball)):
        row(f"{s}: max_joint_gap <= 0.15",
            lambda m, g=get: (f"{max(r['max_joint_gap'] for r in g(m)):.3f}",
                              max(r["max_joint_gap"] for r in g(m)) <= 0.15))
        row(f"{s}: seconds_gap_above_0_05 <= 0.1",
            lambda m, g=get: (f"{max(r['seconds_gap_above_0_05'] for r in g(m)):.2f}",
                              max(r["seconds_gap_above_0_05"] for r in g(m)) <= 0.1))
    row("knockdown: max_tilt_deg >= 45", lambda m: (f"{one(m, 'knockdown', 'max_tilt_deg'):.0f}",
                                                    one(m, "knockdown", "max_tilt_deg") >= 45))
    need = -(-a.car_seeds * 9 // 10)
    row(f"car: max_tilt_deg >= 70 in >= {need} of {a.car_seeds}",
        lambda m: (f"{sum(r['max_tilt_deg'] >= 70 for r in car(m))}",
                   sum(r["max_tilt_deg"] >= 70 for r in car(m)) >= need))
    row("car: root_max_rise <= 8 (max)", lambda m: (f"{max(r['root_max_rise'] for r in car(m)):.2f}",
                                                    max(r["root_max_rise"] for r in car(m)) <= 8))
    row("car: thrown median / max (info)",
        lambda m: (f"{statistics.median(r['thrown'] for r in car(m)):.0f} / "
                   f"{max(r['thrown'] for r in car(m)):.0f}", True))
    row("car: seconds_to_land <= 2.5 (max)",
        lambda m: (f"{max(r['seconds_to_land'] for r in car(m)):.2f}",
                   max(r["seconds_to_land"] for r in car(m)) <= 2.5))

    def balanced(rs):
        b = [r["seconds_to_balanced"] for r in rs]
        never = sum(x < 0 for x in b)
        ok = [x for x in b if x >= 0]
        return b, never, ok

    def car_balanced_median(m):
        b, never, ok = balanced(car(m))
        med = statistics.median([x if x >= 0 else 1e9 for x in b])
        return (f"{med:.2f}", med <= 3.5)

    def car_balanced_max(m):
        b, never, ok = balanced(car(m))
        text = f"{max(ok):.2f}" + (f" ({never} never)" if never else "")
        return (text, never == 0 and max(ok) <= 6)

    row("car: seconds_to_balanced median <= 3.5", car_balanced_median)
    row("car: seconds_to_balanced max <= 6", car_balanced_max)
    need_ball = -(-a.ball_seeds * 9 // 10)
    row(f"ball: off balance in >= {need_ball} of {a.ball_seeds}",
        lambda m: (f"{sum(bool(r['lost_balance']) for r in ball(m))}",
                   sum(bool(r["lost_balance"]) for r in ball(m)) >= need_ball))
    row("ball: max_tilt_deg >= 70 (info)",
        lambda m: (f"{sum(r['max_tilt_deg'] >= 70 for r in ball(m))}", True))

    def ball_balanced(m):
        b, never, ok = balanced(ball(m))
        return (f"{statistics.median(ok):.2f} / {max(ok):.2f}" + (f" ({never} never)" if never else ""),
                True)

    row("ball: seconds_to_balanced median / max (info)", ball_balanced)
    if a.course:
        def course(m):
            rs = seeds(m, "course", 4)
            t = [r.get("seconds_to_finish", -1) for r in rs]
            return (" ".join(f"{x:.0f}" if x >= 0 else "DNF" for x in t), all(x >= 0 for x in t))

        row("course seeds 1..4: seconds_to_finish", course)
        row("course: knocked_down / falls (sum)",
            lambda m: (f"{sum(r.get('knocked_down', 0) for r in seeds(m, 'course', 4))} / "
                       f"{sum(r.get('falls', 0) for r in seeds(m, 'course', 4))}", True))

    width = max(len(r[0]) for r in rows)
    print(f"{'bound':<{width}} | " + " | ".join(f"{m:>14}" for m in models))
    failed = 0
    for name, cells in rows:
        texts = []
        for m in models:
            text, ok = cells[m]
            failed += not ok
            texts.append(f"{text + ('' if ok else ' FAIL'):>14}")
        print(f"{name:<{width}} | " + " | ".join(texts))
    if a.course:
        h = results[("mixed", "hexfall")]
        print(f"hexfall 12 mixed: stage_seconds {h.get('stage_seconds')}, fallen {h.get('fallen')}"
              f", worst_joint_gap {h.get('worst_joint_gap')}")
        failed += h.get("stage_seconds", -1) < 0
    print(f"{failed} failing, {len(errors)} errors")
    return 1 if failed or errors else 0


if __name__ == "__main__":
    sys.exit(main())
