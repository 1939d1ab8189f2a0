#!/usr/bin/env bash
# The Debian packages from a release build with Debian's hardening flags, into
# build/paquete/paquetes:
#
#   bash scripts/paquetes.sh                 moltrex, moltrex-servicio and moltrex-livekit
#   bash scripts/paquetes.sh --solo-servidor moltrex-servicio and moltrex-livekit only: what a
#                                            group's server installs; needs neither Qt nor Node.js
#                                            (scripts/instalar.sh --servidor)
#
# One app for every group: it learns its group's server from the invitation at run time.
# LiveKit is built first when .herramientas/bin/livekit-server is not the pinned release
# (scripts/livekit/instalar.sh); MOLTREX_LIVEKIT_BINARIO names another binary to package instead.
# MOLTREX_HILOS: the compilers run at once (all the cores).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/comun.sh"

solo_servidor=OFF
case "$*" in
    "") ;;
    --solo-servidor) solo_servidor=ON ;;
    *)
        echo "paquetes: opción desconocida ($*); la única es --solo-servidor (la app toma el servidor de la invitación del grupo)" >&2
        exit 2
        ;;
esac

build="$raiz/build/paquete"
objetivos=(moltrex-servicio moltrex_instalables)

if [ -n "${MOLTREX_LIVEKIT_BINARIO:-}" ]; then
    [ -x "$MOLTREX_LIVEKIT_BINARIO" ] || { echo "paquetes: $MOLTREX_LIVEKIT_BINARIO no es un programa" >&2; exit 1; }
    livekit="$MOLTREX_LIVEKIT_BINARIO"
else
    bash "$raiz/scripts/livekit/instalar.sh"
    livekit="$raiz/.herramientas/bin/livekit-server"
fi

if [ "$solo_servidor" = OFF ]; then
    objetivos+=(moltrex)
    # A fresh clone: the page's build tools are not there yet.
    if [ ! -d "$raiz/ui/node_modules" ]; then
        command -v npm >/dev/null || { echo "paquetes: falta npm para compilar la página (bash scripts/instalar.sh)" >&2; exit 1; }
        echo "paquetes: dependencias de la página (npm ci en ui/)"
        (cd "$raiz/ui" && npm ci --no-audit --no-fund --loglevel=error)
    fi
fi

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake --preset paquete --no-warn-unused-cli -DMOLTREX_SOLO_SERVIDOR="$solo_servidor" \
    -DMOLTREX_LIVEKIT_BINARIO="$livekit" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build --preset paquete -j "${MOLTREX_HILOS:-$(nproc)}" --target "${objetivos[@]}"
rm -rf "$build/paquetes"
(cd "$build" && cpack -B "$build/paquetes" >/dev/null)
for deb in "$build"/paquetes/*.deb; do
    echo "paquetes: $deb ($(stat -c %s "$deb") bytes)"
done
