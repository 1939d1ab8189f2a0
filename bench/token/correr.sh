#!/usr/bin/env bash
# Benchmark of /token and /sesiones on loopback; prints figures. Starts the local stack if needed.
set -euo pipefail
aqui="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
command -v wrk >/dev/null || { echo "correr.sh: falta wrk (apt-get install wrk)" >&2; exit 1; }
[[ -d "${aqui}/node_modules" ]] || (cd "${aqui}" && npm ci --no-audit --no-fund)
"${aqui}/../../scripts/pila.sh" start
node "${aqui}/correr.js"
