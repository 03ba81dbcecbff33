#!/usr/bin/env bash
# Checks every #include of the source folders against the layering rule:
#
#   engine/  includes engine/ only (it knows nothing of the game);
#   game/    includes engine/ and game/, and no SDL, GL, Bullet, ENet, LZ4 or JSON header (the game
#            reaches libraries through engine/);
#   content/ includes engine/, game/ and content/;
#   apps/    includes anything but tests/ and bench/;
#   server/  includes server/, engine/core, engine/net and engine/platform only.
#
# tests/, bench/ and fuzz/ may include anything. An include that breaks the rule but is listed in
# cmake/layering_exceptions.txt (path and included name, with the reason) is reported, not failed.
#
#   cmake/check_layers.sh [SOURCE_ROOT]     prints each violation as file:line: rule; exit 1 if any
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"
exceptions="cmake/layering_exceptions.txt"

# Library headers the game may not name (matched against the included name).
game_libraries='^(SDL2?/|SDL[_.]|GL/|GLES|EGL/|KHR/|epoxy/|bullet/|btBullet|LinearMath/|BulletCollision/|BulletDynamics/|enet/|lz4|nlohmann/)'

violations=0
reported=0
while IFS= read -r hit; do
  file="${hit%%:*}"
  rest="${hit#*:}"
  line="${rest%%:*}"
  text="${rest#*:}"
  # Bash's own matching: a sed a line made this check take 20 s on two cores.
  name="$text"
  [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\<\"]([^\"\>]+)[\"\>] ]] &&
    name="${BASH_REMATCH[1]}"
  quoted=0
  [[ "$text" =~ \#[[:space:]]*include[[:space:]]*\" ]] && quoted=1
  rule=""
  case "$file" in
    engine/*)
      if ((quoted)) && [[ "$name" == */* && "$name" != engine/* ]]; then
        rule="engine/ includes only engine/"
      fi
      ;;
    game/*)
      if ((quoted)) && [[ "$name" == */* && "$name" != engine/* && "$name" != game/* ]]; then
        rule="game/ includes only engine/ and game/"
      elif [[ "$name" =~ $game_libraries ]]; then
        rule="game/ reaches this library through engine/"
      fi
      ;;
    content/*)
      if ((quoted)) && [[ "$name" == */* && "$name" != engine/* && "$name" != game/* &&
        "$name" != content/* ]]; then
        rule="content/ includes only engine/, game/ and content/"
      fi
      ;;
    apps/*)
      if ((quoted)) && [[ "$name" == tests/* || "$name" == bench/* ]]; then
        rule="apps/ includes no tests/ or bench/"
      fi
      ;;
    server/*)
      if ((quoted)) && [[ "$name" == */* && "$name" != server/* && "$name" != engine/core/* &&
        "$name" != engine/net/* && "$name" != engine/platform/* ]]; then
        rule="server/ includes only server/, engine/core, engine/net and engine/platform"
      fi
      ;;
  esac
  [ -z "$rule" ] && continue
  if [ -f "$exceptions" ] && grep -qE "^${file//./\\.}[[:space:]]+${name//./\\.}([[:space:]]|$)" "$exceptions"; then
    echo "$file:$line: $name: $rule (listed in $exceptions)"
    reported=$((reported + 1))
  else
    echo "$file:$line: $name: $rule"
    violations=$((violations + 1))
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' engine game content apps server \
           --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' 2>/dev/null || true)

# An exception whose include is gone is stale: say so, so the list stays short.
if [ -f "$exceptions" ]; then
  while read -r file name _; do
    [[ -z "$file" || "$file" == \#* ]] && continue
    if ! grep -qE "#[[:space:]]*include[[:space:]]*[<\"]${name//./\\.}[\">]" "$file" 2>/dev/null; then
      echo "note: $exceptions lists $file $name, which no longer includes it; remove the line"
    fi
  done <"$exceptions"
fi

if ((violations)); then
  echo "$violations include(s) break the layering rule (README.md, Layout)"
  exit 1
fi
echo "layering: every include follows the rule ($reported listed exception(s))"
