#!/usr/bin/env bash
# The two Debian packages (moltrex, moltrex-servicio) from a release build with Debian's hardening
# flags, into build/paquete/paquetes.
#
#   bash scripts/paquetes.sh
#
# One app for every group: it learns its group's server from the invitation at run time.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/comun.sh"

if (($#)); then
    echo "paquetes: no admite opciones ($*): la app toma el servidor de la invitación del grupo" >&2
    exit 2
fi

build="$raiz/build/paquete"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake --preset paquete \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build --preset paquete -j "$(nproc)" --target moltrex moltrex-servicio moltrex_instalables
rm -rf "$build/paquetes"
(cd "$build" && cpack -B "$build/paquetes" >/dev/null)
for deb in "$build"/paquetes/*.deb; do
    echo "paquetes: $deb ($(stat -c %s "$deb") bytes)"
done
