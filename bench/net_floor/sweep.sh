#!/usr/bin/env bash
# Every variant's search in turn (run as root from the worktree's top: ./bench/net_floor/sweep.sh).
# Extra arguments go to every run, e.g. --seconds 10.
set -euo pipefail
bin="${ZP_BUILD_DIR:-build}/bench/bench_net_floor"
first=1
run() {
  if [ $first = 1 ]; then first=0; else set -- "$@" --no-header; fi
  "$bin" "$@"
}
for variant in "--mode udp" "--mode udp-mmsg" "--mode udp-conn" "--mode tcp" \
  "--mode udp --acks" "--mode udp-mmsg --acks" \
  "--mode udp-mmsg --steer rfs" "--mode tcp --steer rfs" "--mode udp --steer rfs" \
  "--mode udp-mmsg --steer rps" "--mode tcp --steer rps" "--mode udp-mmsg --acks --steer rfs"; do
  # shellcheck disable=SC2086
  run $variant "$@"
done
