#!/usr/bin/env bash
# Writes a PNG of every fixture into OUT_DIR (default build/page-snapshots), using
# the page-snapshot tool of a build directory (default build/dev).
#   tools/page-snapshot/snapshot_all.sh [OUT_DIR] [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${1:-$root/build/page-snapshots}"
tool="${2:-$root/build/dev}/tools/page-snapshot/page-snapshot"
if [[ ! -x "$tool" ]]; then
  echo "snapshot_all: $tool is missing; build the page-snapshot target first" >&2
  exit 1
fi
mkdir -p "$out"
status=0
for fixture in "$here"/fixtures/*.json; do
  name="$(basename "$fixture" .json)"
  if "$tool" "$fixture" "$out/$name.png"; then
    echo "$out/$name.png"
  else
    status=1
  fi
done
exit "$status"
