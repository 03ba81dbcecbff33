#!/usr/bin/env bash
# Shows that cmake/check_layers.sh fails on each kind of broken include and passes on allowed
# ones, over a small tree made in a temporary folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{cmake,engine/core,game/ragdoll,content,apps/zp,server}
cp "$here/check_layers.sh" "$tree/cmake/"
put() { printf '%s\n' "$2" >"$tree/$1"; }

# Allowed everywhere.
put engine/core/a.cpp '#include "engine/core/a.h"
#include <vector>'
put game/ragdoll/a.cpp '#include "engine/physics/world.h"
#include "game/ragdoll/zp_part.h"
#include <cmath>'
put content/a.cpp '#include "game/ragdoll/zp_part.h"
#include "content/content.h"'
put apps/zp/main.cpp '#include "server/region_server.h"
#include <SDL2/SDL.h>'
put server/a.cpp '#include "engine/net/protocol.h"
#include "engine/platform/prefs.h"
#include <asio.hpp>'
"$tree/cmake/check_layers.sh" "$tree" >/dev/null || { echo "an allowed tree was refused"; exit 1; }

fail=0
expect_refused() {  # file, include line
  local saved
  saved="$(cat "$tree/$1")"
  printf '%s\n' "$2" >>"$tree/$1"
  if "$tree/cmake/check_layers.sh" "$tree" >/dev/null; then
    echo "not refused: $1: $2"
    fail=1
  fi
  printf '%s\n' "$saved" >"$tree/$1"
}
expect_refused engine/core/a.cpp '#include "game/ragdoll/zp_part.h"'
expect_refused engine/core/a.cpp '#include "content/content.h"'
expect_refused game/ragdoll/a.cpp '#include "content/content.h"'
expect_refused game/ragdoll/a.cpp '#include "server/room.h"'
for lib in '<SDL2/SDL.h>' '<epoxy/gl.h>' '<GL/gl.h>' '<btBulletDynamicsCommon.h>' \
  '<bullet/btBulletDynamicsCommon.h>' '<enet/enet.h>' '<lz4.h>' '<nlohmann/json.hpp>'; do
  expect_refused game/ragdoll/a.cpp "#include $lib"
done
expect_refused content/a.cpp '#include "apps/zp/main.h"'
expect_refused apps/zp/main.cpp '#include "tests/support/pictures.h"'
expect_refused server/a.cpp '#include "engine/backend/backend_client.h"'
expect_refused server/a.cpp '#include "engine/physics/world.h"'
expect_refused server/a.cpp '#include "game/network/room_messages.h"'

# A listed exception is reported, not failed.
printf '%s\n' '#include <lz4.h>' >>"$tree/game/ragdoll/a.cpp"
printf '%s\n' 'game/ragdoll/a.cpp lz4.h  being moved' >"$tree/cmake/layering_exceptions.txt"
"$tree/cmake/check_layers.sh" "$tree" >/dev/null || { echo "a listed exception failed"; fail=1; }
exit $fail
