#!/usr/bin/env bash
# Builds the desktop host's fuzz targets with clang (ASan + UBSan) and runs each for a bounded
# time: tests/fuzz/correr.sh [seconds per target, default 30]. New inputs go to scratch corpora,
# not to the seeds.
set -euo pipefail

segundos="${1:-30}"
aqui="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${MOLTREX_FUZZ_ESCRITORIO_BUILD:-${aqui}/../../build/fuzz-escritorio}"

command -v clang++ >/dev/null || { echo "correr.sh: falta clang (apt-get install clang)" >&2; exit 1; }
CXX=clang++ nice cmake -G Ninja -S "${aqui}" -B "${build}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
nice cmake --build "${build}" -j2

corpus="$(mktemp -d)"
trap 'rm -rf "${corpus}"' EXIT
for objetivo in teclas_vigiladas:teclas atajo_global:atajos invitacion:invitaciones \
    ordenes_del_escritorio:ordenes cabecera_de_la_pasarela:pasarela; do
    nombre="${objetivo%%:*}"
    mkdir -p "${corpus}/${nombre}"
    echo "== ${nombre}_fuzz, ${segundos} s"
    "${build}/${nombre}_fuzz" -max_total_time="${segundos}" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "${corpus}/${nombre}" "${aqui}/semillas/${objetivo#*:}"
done
