#!/usr/bin/env bash
# The release as a group installs it: the three Debian packages (scripts/paquetes.sh), the desktop
# installation checked (desktop-file-validate, appstreamcli), lintian, both systemd units
# (systemd-analyze: LiveKit's no more exposed than the token service's), the packages installed on
# this machine with apt-get, used (tests/paquetes: the app; the group's server with a fresh
# invitation behind the system's nginx and the packaged front; the packaged LiveKit run as its
# unit runs it, and stopped as its unit stops it), and purged without leaving anything behind.
# Needs root (apt-get) and, while tests/paquetes runs, the ports of a group's server on this
# machine (80 for nginx's default site, 7780, 7790, 7880, 7890), and an interface besides loopback
# (the address LiveKit offers its media on). One run at a time on a machine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/comun.sh"

build="$raiz/build/paquete"
salida="$build/paquetes"
staging="$build/instalado"
paquetes=(moltrex moltrex-servicio moltrex-livekit)
unidades=(moltrex-servicio moltrex-livekit)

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
[ -x "$staging/usr/libexec/moltrex-livekit/livekit-server" ] || fallar "falta LiveKit en /usr/libexec/moltrex-livekit"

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

paso "systemd: las unidades"
# The exposure systemd-analyze gives a unit (0 the least, 10 the most).
declare -A exposicion=()
for u in "${unidades[@]}"; do
    informe="$(systemd-analyze security --offline=true --threshold=20 "$staging/usr/lib/systemd/system/$u.service" | tail -n 1)"
    echo "$informe"
    exposicion[$u]="$(sed -n 's/.*: \([0-9.]*\) .*/\1/p' <<<"$informe")"
    [ -n "${exposicion[$u]}" ] || fallar "systemd-analyze security no dio la exposición de $u"
done
awk -v lk="${exposicion[moltrex-livekit]}" -v s="${exposicion[moltrex-servicio]}" 'BEGIN { exit !(lk <= s) }' ||
    fallar "la unidad de LiveKit está más expuesta (${exposicion[moltrex-livekit]}) que la del servicio (${exposicion[moltrex-servicio]})"

# A run that stopped half way may have left them installed.
purgar() { DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${paquetes[@]}" >/dev/null 2>&1 || true; }
purgar

paso "apt-get install de los paquetes"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]}"
archivos="$(mktemp)"
trap 'rm -f "$archivos"; purgar' EXIT
for p in "${paquetes[@]}"; do dpkg -L "$p" >>"$archivos"; done
for u in "${unidades[@]}"; do systemd-analyze verify "/usr/lib/systemd/system/$u.service"; done
# Installed, neither enabled nor started: each waits for the group's files.
for u in "${unidades[@]}"; do
    if [ -e "/etc/systemd/system/multi-user.target.wants/$u.service" ]; then fallar "$u quedó activada"; fi
done
[ -d /etc/moltrex-livekit ] || fallar "falta /etc/moltrex-livekit"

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
for carpeta in /etc/moltrex-servicio /etc/moltrex-livekit /usr/libexec/moltrex-livekit; do
    [ -e "$carpeta" ] && quedan+=("$carpeta")
done
[ -L /etc/nginx/sites-enabled/moltrex-servicio ] && quedan+=(/etc/nginx/sites-enabled/moltrex-servicio)
((${#quedan[@]} == 0)) || fallar "quedan tras la purga: ${quedan[*]}"
echo "paquetes: todo en orden"
