#!/bin/sh
# Lays out flexbox trees with Debian's headless chromium (see browser-referee.mjs) and records the
# answers as the fixture the browser test reads:
#   browser-referee.sh [TREES OUTPUT]    defaults: browser-trees.json, browser-layouts.json here
# Installs chromium on first use (scripts/install-deps --chromium); CI never needs it, as the
# recorded answers are committed.
set -e
here=$(cd "$(dirname "$0")" && pwd)
trees=${1:-$here/browser-trees.json}
output=${2:-$here/browser-layouts.json}
if ! command -v "${CHROMIUM:-chromium-headless-shell}" >/dev/null 2>&1; then
  "$here/../../../scripts/install-deps" --chromium
fi
node "$here/browser-referee.mjs" "$trees" > "$output.tmp"
mv "$output.tmp" "$output"
