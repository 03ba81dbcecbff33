#!/usr/bin/env bash
# Near-limit repeats, the variants alternated: each round runs every variant once at R=500 and once
# near the largest R its search held. ./bench/net_floor/repeat.sh ROUNDS [extra arguments]
set -euo pipefail
bin="${ZP_BUILD_DIR:-build}/bench/bench_net_floor"
rounds="${1:-2}"
shift || true
runs=(
  "--mode udp --rooms 500" "--mode udp-mmsg --rooms 500" "--mode tcp --rooms 500"
  "--mode udp-mmsg --acks --rooms 500" "--mode udp-mmsg --steer rfs --rooms 500"
  "--mode tcp --steer rfs --rooms 500"
  "--mode udp --rooms 384" "--mode udp-mmsg --rooms 496" "--mode udp-conn --rooms 320"
  "--mode tcp --rooms 256" "--mode udp --acks --rooms 320" "--mode udp-mmsg --acks --rooms 304"
  "--mode udp-mmsg --steer rfs --rooms 432" "--mode udp --steer rfs --rooms 384"
  "--mode tcp --steer rfs --rooms 192" "--mode udp-mmsg --steer rps --rooms 304"
  "--mode tcp --steer rps --rooms 224"
)
header=""
for ((i = 0; i < rounds; i++)); do
  for run in "${runs[@]}"; do
    # shellcheck disable=SC2086
    "$bin" $run $header "$@" || true
    header="--no-header"
  done
done
