#!/usr/bin/env bash
# Checks that every tracked C++ file is laid out by clang-format (the root .clang-format).
#
#   cmake/check_format.sh [SOURCE_ROOT]         lists each file clang-format would change; exit 1
#   cmake/check_format.sh --fix [SOURCE_ROOT]   formats those files in place instead
#
# The files are git's tracked *.h, *.hpp, *.cc and *.cpp (every file below the root when there
# is no git), so the list is the same on every machine.
set -euo pipefail
fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"
format="$(command -v clang-format || command -v clang-format-14 || true)"
if [ -z "$format" ]; then
  echo "clang-format not found (Debian package clang-format)"
  exit 1
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.h' '*.hpp' '*.cc' '*.cpp')
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.h' -o -name '*.hpp' \
    -o -name '*.cc' -o -name '*.cpp' \) -print | sed 's#^\./##' | sort)
fi
# Four clang-formats at a time, 16 files each; a batch that fails is checked file by file to name
# the files (deleted but not yet committed files are skipped).
mapfile -t bad < <(printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P 4 sh -c '
  "$0" --dry-run -Werror "$@" >/dev/null 2>&1 && exit 0
  for f; do [ -f "$f" ] && ! "$0" --dry-run -Werror "$f" >/dev/null 2>&1 && echo "$f"; done
  exit 0' "$format" | sort)
if ((${#bad[@]} == 0)); then
  echo "format: all ${#files[@]} C++ files follow .clang-format"
  exit 0
fi
if ((fix)); then
  "$format" -i "${bad[@]}"
  echo "format: formatted ${#bad[@]} file(s)"
  exit 0
fi
printf '%s\n' "${bad[@]}"
echo "format: ${#bad[@]} of ${#files[@]} C++ files differ from .clang-format;" \
  "see one with: clang-format --dry-run FILE; fix all with: cmake/check_format.sh --fix"
exit 1
