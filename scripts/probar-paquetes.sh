#!/usr/bin/env bash
# The release as a group installs it: the two Debian packages (scripts/paquetes.sh), the desktop
# installation checked (desktop-file-validate, appstreamcli), lintian, both packages installed on
# this machine with apt-get, used (tests/paquetes: the app, and the group's server with a fresh
# invitation behind the system's nginx and the packaged front), and purged without leaving
# anything behind. Needs root (apt-get) and, while tests/paquetes runs, the ports of a group's
# server on this machine (80 for nginx's default site, 7780, 7790, 7880, 7890). One run at a time
# on a machine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/comun.sh"

build="$raiz/build/paquete"
salida="$build/paquetes"
staging="$build/instalado"
paquetes=(moltrex moltrex-servicio)

paso() { echo "--- paquetes: $*"; }
fallar() {
    echo "paquetes: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || fallar "hace falta root para instalar los paquetes"
exec 9>/tmp/moltrex-paquetes.lock
flock 9

paso "compilación de publicación y paquetes"
bash "$raiz/scripts/paquetes.sh"

paso "instalación de escritorio (cmake --install) y sus validadores"
rm -rf "$staging"
DESTDIR="$staging" cmake --install "$build" >/dev/null
desktop-file-validate "$staging/usr/share/applications/com.dorvel.moltrex.desktop"
appstreamcli validate --no-net "$staging/usr/share/metainfo/com.dorvel.moltrex.metainfo.xml"
for lado in 16 24 32 48 64 128 256 512; do
    icono="$staging/usr/share/icons/hicolor/${lado}x${lado}/apps/com.dorvel.moltrex.png"
    [ "$(identify -format '%wx%h' "$icono")" = "${lado}x${lado}" ] || fallar "icono de ${lado} px: $icono"
done
[ -s "$staging/usr/share/icons/hicolor/scalable/apps/com.dorvel.moltrex.svg" ] || fallar "falta el icono escalable"
[ -s "$staging/etc/nginx/sites-available/moltrex-servicio" ] || fallar "falta el frente para nginx"

debs=()
for p in "${paquetes[@]}"; do debs+=("$(ls "$salida/${p}"_*_amd64.deb)"); done
# The development pair of config/livekit.yaml travels in no package.
secreto_de_desarrollo="$(awk '/^keys:/ { getline; print $2; exit }' "$raiz/config/livekit.yaml")"
[ -n "$secreto_de_desarrollo" ] || fallar "no se encontró el par de desarrollo en config/livekit.yaml"
for deb in "${debs[@]}"; do
    if dpkg-deb --fsys-tarfile "$deb" | grep -aqF "$secreto_de_desarrollo"; then
        fallar "$(basename "$deb") lleva el secreto de desarrollo"
    fi
done

paso "lintian"
lintian --fail-on error,warning --display-info --pedantic "${debs[@]}"

paso "systemd: la unidad"
unidad="$staging/usr/lib/systemd/system/moltrex-servicio.service"
systemd-analyze security --offline=true --threshold=20 "$unidad" | tail -n 1

# A run that stopped half way may have left them installed.
purgar() { DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${paquetes[@]}" >/dev/null 2>&1 || true; }
purgar

paso "apt-get install de los dos paquetes"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]}"
archivos="$(mktemp)"
trap 'rm -f "$archivos"; purgar' EXIT
for p in "${paquetes[@]}"; do dpkg -L "$p" >>"$archivos"; done
systemd-analyze verify /usr/lib/systemd/system/moltrex-servicio.service

paso "los paquetes instalados, en uso"
node --experimental-websocket --test --test-concurrency=1 "$raiz/tests/paquetes/"

paso "apt-get purge y lo que queda"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${paquetes[@]}" >/dev/null
trap 'rm -f "$archivos"' EXIT
for p in "${paquetes[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q .; then fallar "dpkg aún conoce $p"; fi
done
quedan=()
while read -r ruta; do
    # Shared folders (/usr/bin, /etc, ...) stay; anything of ours does not.
    if [ -e "$ruta" ] && { [ ! -d "$ruta" ] || [[ "$ruta" == *moltrex* ]]; }; then quedan+=("$ruta"); fi
done <"$archivos"
[ -e /etc/moltrex-servicio ] && quedan+=(/etc/moltrex-servicio)
[ -L /etc/nginx/sites-enabled/moltrex-servicio ] && quedan+=(/etc/nginx/sites-enabled/moltrex-servicio)
((${#quedan[@]} == 0)) || fallar "quedan tras la purga: ${quedan[*]}"
echo "paquetes: todo en orden"
