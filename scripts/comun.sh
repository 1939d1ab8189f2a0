# Shared by the run and test scripts.
if [ -d /usr/local/go/bin ]; then export PATH="$PATH:/usr/local/go/bin"; fi
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${MOLTREX_PRESET:-desarrollo}"
build="$raiz/build/$preset"
export MOLTREX_BIN="$build/src/moltrex"
export MOLTREX_SERVICIO_BIN="$build/server/moltrex-servicio"
# Qt WebEngine's sandbox refuses to run as root; tests and CI run as root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

compilar() {
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
}
