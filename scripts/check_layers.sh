#!/usr/bin/env bash
# Fails when a source includes a layer above its own. The layers, lowest first, are listed in
# docs/architecture.md; a file may use its own layer and those below it.
set -euo pipefail
cd "$(dirname "$0")/.."

layer_of() {
  case "$1" in
    engine/*) echo 0 ;;
    app/client/*) echo 1 ;;
    app/core/*) echo 2 ;;
    app/shell/*) echo 3 ;;
    app/setup/*) echo 4 ;;
    app/pages/*) echo 5 ;;
    app/windows/*) echo 6 ;;
    app/entry.*) echo 7 ;;
    host/*) echo 8 ;;
    *) echo "" ;;
  esac
}

bad=0
while IFS= read -r -d '' file; do
  own=$(layer_of "$file")
  [ -n "$own" ] || continue
  while IFS=: read -r line target; do
    used=$(layer_of "$target")
    [ -n "$used" ] || continue
    if [ "$used" -gt "$own" ]; then
      echo "layers: $file:$line includes $target, a layer above its own"
      bad=1
    fi
  done < <(grep -noE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"(engine|app|host)/[^"]+"' "$file" |
             sed -E 's/^([0-9]+):.*"([^"]+)"$/\1:\2/')
done < <(git ls-files -z 'engine/*' 'app/*' 'host/*' | grep -zE '\.(cpp|h)$')
exit "$bad"
