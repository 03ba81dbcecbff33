#!/usr/bin/env python3
"""Runs zp-wire over wire_vectors.txt (a command, its input, the expected output; three lines a
case) and reports every output that differs.

  wire_golden.py build/apps/zp-wire                 check
  wire_golden.py build/apps/zp-wire --ignore-paths  check, ignoring the record and field path
                                                    that error messages may start with
  wire_golden.py build/apps/zp-wire --update        rewrite the expected outputs
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
VECTORS = os.path.join(HERE, "wire_vectors.txt")
# "error: RpcDataPlayerUpdate.actions[2].int_property: problem" -> "error: problem"
PATH = re.compile(r'^error: (compressed record: )?Rpc\w+(?:\.\w+|\[(?:\d+|"[^"]*")\])*: ')


def strip_path(line):
    return PATH.sub(lambda m: "error: " + (m.group(1) or ""), line)


def main():
    wire = sys.argv[1]
    ignore_paths = "--ignore-paths" in sys.argv
    update = "--update" in sys.argv
    with open(VECTORS, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    head = [l for l in lines if l.startswith("#")]
    body = [l for l in lines if not l.startswith("#")]
    if body and body[-1] == "":
        body.pop()
    out, bad = [], 0
    for i in range(0, len(body), 3):
        args, given, expected = body[i:i + 3]
        run = subprocess.run([wire] + args.split(), input=given.encode("utf-8", "surrogateescape"),
                             capture_output=True)
        got = run.stdout.decode("utf-8", "surrogateescape").rstrip("\n")
        out += [args, given, got]
        a, b = (strip_path(got), strip_path(expected)) if ignore_paths else (got, expected)
        if a != b:
            bad += 1
            print(f"{args} {given[:80]}\n  expected {expected[:160]}\n  got      {got[:160]}")
    if update:
        with open(VECTORS, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write("\n".join(head + out) + "\n")
    print(f"{len(body) // 3} cases, {bad} differ")
    return 1 if bad and not update else 0


if __name__ == "__main__":
    sys.exit(main())
