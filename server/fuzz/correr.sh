#!/usr/bin/env bash
# Builds the token service's fuzz target with clang (ASan + UBSan) and runs it for a bounded
# time: fuzz/correr.sh [seconds, default 30]. New inputs go to a scratch corpus, not to the seeds.
set -euo pipefail

segundos="${1:-30}"
servidor="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MOLTREX_FUZZ_BUILD:-${servidor}/../build/fuzz}"

command -v clang++ >/dev/null || { echo "correr.sh: falta clang (apt-get install clang)" >&2; exit 1; }
CXX=clang++ nice cmake -G Ninja -S "${servidor}" -B "${build}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMOLTREX_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
nice cmake --build "${build}" --target moltrex_servicio_fuzz -j2

corpus="$(mktemp -d)"
trap 'rm -rf "${corpus}"' EXIT
"${build}/moltrex_servicio_fuzz" -max_total_time="${segundos}" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "${corpus}" "${servidor}/fuzz/semillas"
