#!/usr/bin/env bash
# The performance budget in one command: builds the release host if needed, runs every
# benchmark beside its reference (each also runs on its own: the scripts named below), and
# prints one table of figure, ours, reference and ratio. Holds the local stack's lock while it
# runs and stops the stack afterwards. Prints figures only; nothing fails on them.
#
#   bash bench/todo.sh [--rapido]
#
# --rapido runs the short rows only (the documents, the start-up, the memory), to prove they run.
# The table is printed in full on its own too: bench/todo.sh | sed -n '/== presupuesto/,$p'.
set -uo pipefail
aqui="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
raiz="$(cd "$aqui/.." && pwd)"
# The release build unless MOLTREX_PRESET_BANCO names another (CI runs the quick rows on the
# build it already has, to prove they still run).
preset="${MOLTREX_PRESET_BANCO:-release}"
export MOLTREX_BUILD="$raiz/build/$preset"
export MOLTREX_BIN="$MOLTREX_BUILD/src/moltrex"
# Qt WebEngine's sandbox refuses to run as root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

filas=(
    "bench/documentos/medir.mjs"
    "bench/arranque/medir.mjs 7"
    "bench/memoria/medir.mjs"
)
if [ "${1:-}" != "--rapido" ]; then
    filas+=(
        "bench/llamada/silenciosa.mjs 20"
        "bench/llamada/medir.mjs 8 20"
        "bench/teclas/medir.mjs 60"
        "bench/instantanea/medir.mjs 10"
        "bench/entrar/medir.mjs 10"
        "bench/pasarela/medir.mjs 40"
        "bench/pulsar/medir.mjs"
        "bench/pulsar/anfitrion.mjs"
        "bench/umbral/medir.mjs"
        "bench/umbral/anfitrion.mjs"
        "bench/supresion/medir.mjs"
        "bench/voz/medir.mjs 20"
        "bench/chat/ataque.mjs 300"
        "bench/vuelta/medir.mjs 10"
    )
fi

echo "== compilación $preset"
(cd "$raiz" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$(nproc)") >/dev/null || {
    echo "todo.sh: la compilación $preset falló" >&2
    exit 1
}
[ -d "$raiz/ui/node_modules" ] || (cd "$raiz/ui" && npm ci --no-audit --no-fund)
[ -d "$raiz/server/e2e/node_modules" ] || (cd "$raiz/server/e2e" && npm ci --no-audit --no-fund)

registro="$(mktemp)"
trap 'rm -f "$registro"' EXIT
correr() {
    local s=0
    for fila in "${filas[@]}"; do
        echo "== $fila ($(date -u +%H:%M:%S) UTC)"
        local salida
        salida="$(mktemp)"
        # Appended to, so that no writer of the row's process (native libraries too) writes over
        # lines already there. shellcheck disable=SC2086: the row's arguments split on purpose.
        # shellcheck disable=SC2086
        node --experimental-websocket "$raiz"/$fila >>"$salida" 2>&1 || {
            echo "todo.sh: $fila falló" >&2
            s=1
        }
        grep -v $'^fila\t' "$salida"
        grep $'^fila\t' "$salida" >>"$registro"
        rm -f "$salida"
    done
    return $s
}
export -f correr
export registro raiz
filas_texto="$(printf '%s\n' "${filas[@]}")"
flock /tmp/moltrex-pila.lock bash -c '
    mapfile -t filas <<<"$1"
    bash "$raiz/scripts/pila.sh" start >/dev/null && correr
    s=$?
    bash "$raiz/scripts/pila.sh" stop >/dev/null
    exit $s' _ "$filas_texto"
estado=$?

echo
echo "== presupuesto ($(date -u '+%Y-%m-%d %H:%M') UTC, carga $(cut -d' ' -f1-3 /proc/loadavg))"
{
    printf 'cifra\tnuestra\treferencia\trazón\n'
    grep $'^fila\t' "$registro" | cut -f2-
} | column -t -s $'\t' -o ' | '
exit $estado
