#!/usr/bin/env bash
# Fails when a source uses a layer above its own (scripts/check_layers.py says how it reads them).
set -euo pipefail
exec python3 "$(dirname "$0")/check_layers.py" "$(cd "$(dirname "$0")/.." && pwd)"
