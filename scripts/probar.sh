#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: C++ units (also under ASan/UBSan, and
# the portable core with the Windows files cross-compiled and run under Wine),
# the page's units and type check, the desktop host end to end under Xvfb, and the token
# service and its TLS front against a real LiveKit server on loopback; then the same build and
# the suites that depend on the release (Qt, HTTP library) again in a fresh Debian 13 root.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/comun.sh"
export NO_COLOR=1

bash "$raiz/scripts/instalar.sh" || exit 1

aprobadas=0
fallidas=()
tiempos=()
etapa() {
    local nombre="$1" inicio=$SECONDS
    shift
    echo
    echo "=== $nombre"
    if "$@"; then
        aprobadas=$((aprobadas + 1))
        tiempos+=("$(printf '%6d s  %s' $((SECONDS - inicio)) "$nombre")")
    else
        echo "=== $nombre: FALLÓ"
        fallidas+=("$nombre")
        tiempos+=("$(printf '%6d s  %s (falló)' $((SECONDS - inicio)) "$nombre")")
        return 1
    fi
}

compilar_sanitizado() {
    cmake --preset asan >/dev/null &&
        cmake --build --preset asan -j "$(nproc)" --target pruebas_nucleo moltrex_servicio_pruebas
}

# con_la_pila [--dos-nodos] command...: the command with the local stack up, then the stack down.
con_la_pila() {
    local modo=()
    if [ "$1" = --dos-nodos ]; then
        modo=(--dos-nodos)
        shift
    fi
    if ! bash "$raiz/scripts/pila.sh" start "${modo[@]}"; then
        bash "$raiz/scripts/pila.sh" stop
        return 1
    fi
    local estado=0
    "$@" || estado=$?
    bash "$raiz/scripts/pila.sh" stop
    return $estado
}

etapa "compilación" compilar || { echo "no compila; no se sigue"; exit 1; }
etapa "formato y plano de importaciones" bash -c "bash '$raiz/scripts/formato.sh' && node '$raiz/scripts/grafo.mjs' && node --test '$raiz/scripts/grafo.test.mjs'"
etapa "pruebas C++" ctest --preset "$preset" -j 2
etapa "Windows: núcleo y archivos de plataforma (mingw-w64, Wine)" bash "$raiz/scripts/windows.sh"
etapa "compilación ASan/UBSan" compilar_sanitizado &&
    etapa "pruebas C++ con ASan/UBSan" \
        ctest --test-dir "$raiz/build/asan" -R '^(nucleo|servicio)\.' --output-on-failure
etapa "tipos de la página" bash -c "cd '$raiz/ui' && npm run --silent typecheck"
etapa "pruebas de la página" bash -c "cd '$raiz/ui' && npx vitest run"
etapa "app de escritorio (Xvfb)" con_la_pila \
    node --experimental-websocket --test --test-concurrency=1 "$raiz/tests/escritorio/"
etapa "app de escritorio en Wayland (sway sin pantalla)" con_la_pila \
    node --experimental-websocket --test --test-concurrency=1 "$raiz/tests/wayland/sway.test.mjs" \
    "$raiz/tests/wayland/sway-pantalla.test.mjs"
etapa "frente TLS (nginx) con el servicio y LiveKit" con_la_pila \
    node --test --test-concurrency=1 "$raiz/tests/frente/"
etapa "página en Chromium con LiveKit" con_la_pila bash -c "cd '$raiz/ui' && npm run --silent e2e"
etapa "servicio de tokens con LiveKit" con_la_pila \
    node --test --test-concurrency=1 "$raiz/server/e2e/"
etapa "dos nodos de LiveKit con Redis" con_la_pila --dos-nodos \
    node --test --test-concurrency=1 "$raiz/tests/dos-nodos/"
# About 100 s: a warm-up of 35 s, then 60 s of mixed load counted and the memory compared.
etapa "carga del servicio de tokens con LiveKit" con_la_pila node --test "$raiz/server/carga/"
etapa "fuzzing acotado del servicio y del escritorio (ASan/UBSan)" \
    bash -c "bash '$raiz/server/fuzz/correr.sh' 30 && bash '$raiz/tests/fuzz/correr.sh' 20"
etapa "paquetes de Debian (instalar, usar, purgar)" bash "$raiz/scripts/probar-paquetes.sh"
etapa "un grupo nuevo en máquinas separadas (servidor en una raíz de Debian 12, --instalar, dos personas)" node --experimental-websocket --test --test-concurrency=1 "$raiz/tests/servidor-nuevo/"
# A fresh Debian 13 root: its own Qt, compilers and HTTP library build the packages and run the
# units, the desktop host end to end and both packages' install, use and purge.
etapa "Debian 13 (raíz nueva: compilación, pruebas, app de escritorio, paquetes)" \
    bash "$raiz/scripts/raiz-nueva.sh" trixie
etapa "banco: las filas rápidas corren" env MOLTREX_PRESET_BANCO="$preset" bash "$raiz/bench/todo.sh" --rapido

echo
echo "tiempo por etapa:"
printf '%s\n' "${tiempos[@]}"
echo "en total: $SECONDS s"
if ((${#fallidas[@]})); then
    echo "fallaron: ${fallidas[*]}"
fi
echo "etapas: $aprobadas passed, ${#fallidas[@]} failed"
((${#fallidas[@]} == 0))
