#!/usr/bin/env bash
# The two Debian packages (moltrex, moltrex-servicio) from a release build with Debian's hardening
# flags, into build/paquete/paquetes.
#
#   bash scripts/paquetes.sh [--servidor NOMBRE]
#
# --servidor is the group's server the app talks to (MOLTREX_SERVER_HOST; default 127.0.0.1).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/comun.sh"

servidor=127.0.0.1
while (($#)); do
    case "$1" in
        --servidor)
            servidor="${2:-}"
            shift 2 || { echo "paquetes: falta el valor de --servidor" >&2; exit 2; }
            ;;
        *) echo "paquetes: opción desconocida: $1 (uso: paquetes.sh [--servidor NOMBRE])" >&2; exit 2 ;;
    esac
done

build="$raiz/build/paquete"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake --preset paquete -DMOLTREX_SERVER_HOST="$servidor" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build --preset paquete -j "$(nproc)" --target moltrex moltrex-servicio moltrex_instalables
rm -rf "$build/paquetes"
(cd "$build" && cpack -B "$build/paquetes" >/dev/null)
for deb in "$build"/paquetes/*.deb; do
    echo "paquetes: $deb ($(stat -c %s "$deb") bytes; servidor $servidor)"
done
