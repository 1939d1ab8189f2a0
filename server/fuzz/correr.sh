#!/usr/bin/env bash
# Builds the token service's fuzz targets with clang (ASan + UBSan) and runs each for a bounded
# time: fuzz/correr.sh [seconds per target, default 30]. New inputs go to a scratch corpus, not to
# the seeds.
#   moltrex_servicio_fuzz         /token queries, LiveKit answers, base64url, raw heads (semillas/)
#   moltrex_servicio_fuzz_claves  keys files, Authorization values, X-Real-IP (semillas-claves/)
set -euo pipefail

segundos="${1:-30}"
servidor="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MOLTREX_FUZZ_BUILD:-${servidor}/../build/fuzz}"

command -v clang++ >/dev/null || { echo "correr.sh: falta clang (apt-get install clang)" >&2; exit 1; }
CXX=clang++ nice cmake -G Ninja -S "${servidor}" -B "${build}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMOLTREX_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
nice cmake --build "${build}" --target moltrex_servicio_fuzz moltrex_servicio_fuzz_claves -j2

corpus="$(mktemp -d)"
trap 'rm -rf "${corpus}"' EXIT
for par in moltrex_servicio_fuzz:semillas moltrex_servicio_fuzz_claves:semillas-claves; do
  objetivo="${par%%:*}"
  mkdir -p "${corpus}/${objetivo}"
  "${build}/${objetivo}" -max_total_time="${segundos}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "${corpus}/${objetivo}" "${servidor}/fuzz/${par#*:}"
done
