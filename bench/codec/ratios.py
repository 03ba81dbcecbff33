#!/usr/bin/env python3
"""Runs bench_codec once (with repetitions, interleaved at random so that a burst of load on a
shared machine does not fall on one side only) and prints, per message, the median times of our
Serialize and Deserialize beside msgpack-cxx's pack and unpack, and the ratio of the sums.

  bench/codec/ratios.py build/bench/bench_codec [--repetitions 5]
"""
import json
import subprocess
import sys


def main():
    exe = sys.argv[1]
    reps = sys.argv[sys.argv.index("--repetitions") + 1] if "--repetitions" in sys.argv else "5"
    out = subprocess.run([exe, "--benchmark_filter=Serialize|Deserialize|Msgpack",
                          "--benchmark_repetitions=" + reps, "--benchmark_format=json",
                          "--benchmark_report_aggregates_only=true",
                          "--benchmark_enable_random_interleaving=true"],
                         capture_output=True, text=True, check=True).stdout
    median = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            median[b["run_name"]] = b["real_time"]
    ok = True
    print(f"{'message':<22}{'Serialize':>11}{'Deserial.':>11}{'Pack':>11}{'Unpack':>11}{'ratio':>8}")
    for msg in ["idle_report", "report_8_actions", "players_update_24x2"]:
        s, d = median[f"Serialize/{msg}"], median[f"Deserialize/{msg}"]
        p, u = median[f"MsgpackPack/{msg}"], median[f"MsgpackUnpack/{msg}"]
        ratio = (p + u) / (s + d)
        ok = ok and ratio >= 2
        print(f"{msg:<22}{s:>9.1f}ns{d:>9.1f}ns{p:>9.1f}ns{u:>9.1f}ns{ratio:>7.2f}x")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
