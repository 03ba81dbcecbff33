#!/usr/bin/env bash
# A whole match over a bad network, against the same match over a clean one: a zp-server in one
# network namespace, every client in another, the two joined by a wire of two VDE switches with a
# wirefilter between them (the delay) and nftables in the clients' namespace (the loss). Prints,
# per run, the match's length, whether the ranks came out unique and complete, and the bytes per
# client (from the `traffic` lines of every events file).
#
#   bench/faults/faulty_match.sh [--players 24] [--delay 100+30] [--loss-mod 10] [--seed 6]
#                                [--capacity N] [--start-checkpoint K] [--runs "clean lossy"]
#                                [--zp build/apps/zp] [--out DIR]
#
# --delay is wirefilter's: milliseconds added in each direction, "+R" a uniform spread of +-R.
# --loss-mod M drops one UDP datagram in M (nft `numgen random mod M`) in each direction.
# Needs root (namespaces, taps), vde2 and nftables (`./zp` installs both).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
players=24 delay="100+30" loss_mod=10 seed=6 capacity="" checkpoint="" runs="clean lossy"
zp="$top/build/apps/zp" out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --players) players=$2; shift 2 ;;
    --delay) delay=$2; shift 2 ;;
    --loss-mod) loss_mod=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --capacity) capacity=$2; shift 2 ;;
    --start-checkpoint) checkpoint=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --zp) zp=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
server="$(dirname "$zp")/zp-server"
[ -n "$out" ] || out="$(mktemp -d /tmp/zp-faulty-XXXXXX)"
mkdir -p "$out"
tag="zpf$$"
S="${tag}s" C="${tag}c"
pids=()

cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for f in "$out"/*.pid; do [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null || true; done
  ip netns del "$S" 2>/dev/null || true
  ip netns del "$C" 2>/dev/null || true
}
trap cleanup EXIT

# The wire: switch S (tap in the server's namespace) = wirefilter = switch C (tap in the clients').
link_up() {
  local d=$1 loss=$2
  ip netns add "$S"
  ip netns add "$C"
  ip netns exec "$S" ip link set lo up
  ip netns exec "$C" ip link set lo up
  ip netns exec "$S" vde_switch -t tS -s "$out/sw_s" -d -p "$out/sw_s.pid"
  ip netns exec "$C" vde_switch -t tC -s "$out/sw_c" -d -p "$out/sw_c.pid"
  local wf=(wirefilter -v "$out/sw_s:$out/sw_c" --daemon --pidfile "$out/wf.pid")
  [ "$d" != "0" ] && wf+=(-d "$d")
  "${wf[@]}"
  ip netns exec "$S" ip addr add 10.77.0.1/24 dev tS
  ip netns exec "$S" ip link set tS up
  ip netns exec "$C" ip addr add 10.77.0.2/24 dev tC
  ip netns exec "$C" ip link set tC up
  if [ "$loss" != "0" ]; then
    ip netns exec "$C" nft -f - <<EOF
table inet zpfault {
  chain in { type filter hook input priority 0; meta l4proto udp numgen random mod $loss == 0 drop; }
  chain out { type filter hook output priority 0; meta l4proto udp numgen random mod $loss == 0 drop; }
}
EOF
  fi
}

link_down() {
  for f in "$out"/sw_s.pid "$out"/sw_c.pid "$out"/wf.pid; do
    [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null || true
    rm -f "$f"
  done
  ip netns del "$S" 2>/dev/null || true
  ip netns del "$C" 2>/dev/null || true
  rm -rf "$out/sw_s" "$out/sw_c"
}

one_run() {
  local name=$1 d=$2 loss=$3
  local dir="$out/$name"
  rm -rf "$dir"
  mkdir -p "$dir"
  link_up "$d" "$loss"
  ip netns exec "$S" "$server" --bind 10.77.0.1 --udp-port 7350 --tcp-port 7351 --backend-port 0 \
    --log-level warn >"$dir/server.log" 2>&1 &
  local sp=$!
  pids+=("$sp")
  sleep 0.5
  local extra=()
  [ -n "$capacity" ] && extra+=(--capacity "$capacity")
  [ -n "$checkpoint" ] && extra+=(--start-checkpoint "$checkpoint")
  local t0 t1
  t0=$(date +%s.%N)
  ip netns exec "$C" "$zp" --headless --server 10.77.0.1:7350 --bots $((players - 1)) \
    --seed "$seed" --data-dir "$dir/main" --events "$dir/main.jsonl" --events-dir "$dir" \
    --bots-wait 400 "${extra[@]}" >"$dir/main.log" 2>&1 || echo "$name: zp exited $?" >&2
  t1=$(date +%s.%N)
  kill "$sp" 2>/dev/null || true
  wait "$sp" 2>/dev/null || true
  link_down
  python3 - "$dir" "$name" "$players" "$t0" "$t1" "$d" "$loss" <<'EOF'
import json, os, re, sys
d, name, players, t0, t1, delay, loss = sys.argv[1:]
players = int(players)
files = [os.path.join(d, "main.jsonl")] + [os.path.join(d, "bot_%d.jsonl" % i) for i in range(players - 1)]
ranks = {1: {}, 2: {}}
disagree, started1, started2, won, sent, recv = 0, None, None, None, [], []
for f in files:
    last = None
    try:
        lines = open(f).read().splitlines()
    except OSError:
        lines = []
    for line in lines:
        try:
            e = json.loads(line)
        except ValueError:
            continue
        ev = e.get("event")
        if ev == "finished" and e.get("stage") in (1, 2):
            r = ranks[e["stage"]]
            if r.setdefault(e["user"], e["rank"]) != e["rank"]:
                disagree += 1
            if e["stage"] == 2 and e["rank"] == 1 and won is None:
                won = e["wall"]
        elif ev == "stage_started":
            if e["stage"] == 1 and started1 is None: started1 = (e["wall"], e.get("players"))
            if e["stage"] == 2 and started2 is None: started2 = e["wall"]
        elif ev == "traffic":
            last = e
    if last:
        sent.append(last["bytes_sent"])
        recv.append(last["bytes_received"])
one = sorted(ranks[1].values())
two = sorted(ranks[2].values())
main_log = open(os.path.join(d, "main.log")).read()
m = re.search(r"match: ([0-9.]+) s for this player, ([0-9.]+) s until every process ended", main_log)
def kb(v): return "%.0f KB" % (v / 1000.0)
sent.sort(); recv.sort()
print("%s (delay %s ms each way, loss 1/%s each way):" % (name, delay, loss))
print("  stage one started with %s players; ranks %s; unique and complete: %s; files disagree: %d"
      % (started1[1] if started1 else "?", "1..%d" % len(one) if one else "none",
         one == list(range(1, len(one) + 1)) and len(one) == players, disagree))
print("  stage two ranks %s, one winner: %s" % (two, two.count(1) == 1))
if started1 and started2 and won:
    print("  stage one %.1f s, stage two %.1f s, match %.1f s (stage-one start to the winner)"
          % (started2 - started1[0], won - started2, won - started1[0]))
if m:
    print("  zp: %s s for the first player, %s s until every process ended" % (m.group(1), m.group(2)))
if sent:
    print("  bytes per client over the match: sent median %s (max %s), received median %s (max %s), %d clients"
          % (kb(sent[len(sent) // 2]), kb(sent[-1]), kb(recv[len(recv) // 2]), kb(recv[-1]), len(sent)))
EOF
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $runs; do
  case "$r" in
    clean) one_run clean 0 0 ;;
    lossy) one_run lossy "$delay" "$loss_mod" ;;
    *) echo "unknown run $r" >&2; exit 2 ;;
  esac
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); files in $out"
