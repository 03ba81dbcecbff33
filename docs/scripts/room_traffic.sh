#!/bin/bash
# Bytes per second per client, up and down at the socket, with N zp processes in one room on a
# zp-server on loopback. Each process writes its transport totals to its events file once a
# second; the rates are taken over the window in which every process was in the room.
#   docs/scripts/room_traffic.sh [N=24] [SECONDS=24] [udp|tcp]
set -euo pipefail
n="${1:-24}"
seconds="${2:-24}"
transport="${3:-udp}"
top="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${ZP_BUILD_DIR:-$top/build}/apps"
work="$(mktemp -d)"
udp=$((20000 + RANDOM % 20000))
tcp=$((udp + 1))
port=$([ "$transport" = tcp ] && echo $tcp || echo $udp)
"$bin/zp-server" --udp-port $udp --tcp-port $tcp --log-level warn &
server=$!
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  kill $server 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
sleep 0.5
printf '0.5 MoveZ 1\n3 MoveX 1\n4 ButtonAttack\n5 ButtonJump\n6 MoveZ -1\n9 MoveX -1\n12 MoveZ 0\n' > "$work/walk.txt"
for i in $(seq 1 "$n"); do
  "$bin/zp" --headless --server 127.0.0.1:$port --transport "$transport" --data-dir "$work/d$i" \
    --events "$work/e$i.jsonl" --input-script "$work/walk.txt" --duration "$seconds" >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.1
done
for p in "${pids[@]}"; do wait "$p" || true; done
pids=()
python3 - "$work" "$n" <<'PY'
import json, sys, glob
work, n = sys.argv[1], int(sys.argv[2])
files = sorted(glob.glob(work + "/e*.jsonl"))
runs = []
for f in files:
    ev = [json.loads(l) for l in open(f)]
    runs.append(ev)
# The window in which every process was in the full room: from the last one's joining to the
# first one's end, in wall time.
start = max(next(e["wall"] for e in ev if e["event"] == "joined_room") for ev in runs) + 2
end = min(max(e["wall"] for e in ev if e["event"] == "traffic") for ev in runs) - 1
ups, downs, fulls = [], [], []
for ev in runs:
    t = [e for e in ev if e["event"] == "traffic" and start <= e["wall"] <= end]
    if len(t) < 2:
        continue
    dt = t[-1]["wall"] - t[0]["wall"]
    # IP (20) and UDP (8) headers of every datagram on top of the transport's own bytes.
    up = (t[-1]["bytes_sent"] - t[0]["bytes_sent"] + 28 * (t[-1]["packets_sent"] - t[0]["packets_sent"])) / dt
    down = (t[-1]["bytes_received"] - t[0]["bytes_received"] + 28 * (t[-1]["packets_received"] - t[0]["packets_received"])) / dt
    master = any(e["event"] == "joined_room" and e["master"] for e in ev)
    (fulls if master else ups).append((up, down))
    downs.append(down)
players = max(max((len(e.get("remotes", [])) for e in ev if e["event"] == "positions"), default=0) for ev in runs) + 1
print(f"processes {len(files)}, players seen in one room {players}, window {end - start:.1f} s")
if ups:
    print("non-master client: up %.0f B/s (max %.0f), down %.0f B/s (max %.0f)" % (
        sum(u for u, _ in ups) / len(ups), max(u for u, _ in ups),
        sum(d for _, d in ups) / len(ups), max(d for _, d in ups)))
for u, d in fulls:
    print("master client: up %.0f B/s, down %.0f B/s" % (u, d))
PY
