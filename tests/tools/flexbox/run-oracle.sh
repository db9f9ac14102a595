#!/bin/sh
# Lays out flexbox trees with yoga (see oracle.mjs):
#   run-oracle.sh SEED COUNT OUTPUT      random trees of generate-trees.mjs
#   run-oracle.sh --trees FILE OUTPUT    the trees of FILE (hand-picked ones, say)
# Installs the pinned yoga packages next to this script on first use; concurrent runs wait for
# one another's install. Exits 77 when node or npm is missing.
set -e
here=$(cd "$(dirname "$0")" && pwd)
command -v node >/dev/null 2>&1 || { echo "node is not installed" >&2; exit 77; }
if [ ! -d "$here/node_modules/yoga-layout" ] || [ ! -d "$here/node_modules/yoga-layout-prebuilt" ]; then
  command -v npm >/dev/null 2>&1 || { echo "npm is not installed" >&2; exit 77; }
  (
    flock 9
    if [ ! -d "$here/node_modules/yoga-layout" ] || [ ! -d "$here/node_modules/yoga-layout-prebuilt" ]; then
      cd "$here" && npm install --no-audit --no-fund --loglevel=error >&2
    fi
  ) 9<"$here/package.json"
fi
if [ "$1" = "--trees" ]; then
  trees=$2
  output=$3
else
  trees=$(mktemp)
  trap 'rm -f "$trees"' EXIT
  node "$here/generate-trees.mjs" --seed "$1" --count "$2" > "$trees"
  output=$3
fi
# 1.10 prints a line to standard error each time it refuses a tree; the verdicts record those.
node "$here/oracle.mjs" "$trees" > "$output" 2>/dev/null
