#!/usr/bin/env bash
# The Debian 13 stage: a fresh Debian 13 (trixie) root made with debootstrap, a fresh clone of this
# checkout's HEAD (committed work only) in it, the set-up with Debian 13's own packages (its Qt,
# its compilers, its HTTP library) and there one release build (the packages' build), the C++
# units, the page's units, the desktop host end to end with the local stack, and both packages
# installed, used and purged.
#
#   bash scripts/debian13.sh                 # the stage (about a quarter of an hour)
#   bash scripts/debian13.sh bash -c '…'     # another command, run in the clone after the set-up
#
# The root is thrown away: dpkg skips its fsyncs there and no daemon a package installs starts.
# Whatever listens runs in a network namespace of its own (only loopback), so the stage may run
# beside the Debian 12 stages' stack. The media server is not built again: the Debian 12 build's
# binary (.herramientas/bin/livekit-server, static apart from libc) goes into the clone.
# MOLTREX_DEBIAN13_DIR names the folder (emptied first); MOLTREX_CONSERVAR=1 keeps it afterwards.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${MOLTREX_DEBIAN13_DIR:-/var/tmp/moltrex-debian13}"
espejo="${MOLTREX_ESPEJO_DEBIAN:-http://deb.debian.org/debian}"
livekit="$raiz/.herramientas/bin/livekit-server"

fallar() {
    echo "debian13: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fallar "hace falta root (debootstrap, chroot y un espacio de red propio)"
command -v debootstrap >/dev/null || fallar "falta debootstrap (bash scripts/instalar.sh)"
command -v unshare >/dev/null || fallar "falta unshare (util-linux)"
[ -x /usr/local/go/bin/go ] || fallar "falta Go en /usr/local/go"
[ -x "$livekit" ] || fallar "falta $livekit (bash scripts/livekit/instalar.sh)"
nodo="$(command -v node)" || fallar "falta Node.js"
modulos_de_node="$(dirname "$(readlink -f "$(command -v npm)")")/../.."

desmontar() {
    local punto
    # Deepest first.
    for punto in $(findmnt -rn -o TARGET | grep -F "$dir/" | sort -r); do
        umount -l "$punto" || true
    done
}
borrar() {
    desmontar
    if findmnt -rn -o TARGET | grep -qF "$dir/"; then
        echo "debian13: quedan montajes bajo $dir; no se borra" >&2
        return 1
    fi
    rm -rf --one-file-system "$dir"
}
al_salir() {
    local estado=$?
    if [ "${MOLTREX_CONSERVAR:-0}" = 1 ]; then desmontar; else borrar || true; fi
    exit $estado
}

borrar
mkdir -p "$dir"
trap al_salir EXIT
SECONDS=0

echo "=== debian 13: debootstrap trixie en $dir"
debootstrap --variant=minbase trixie "$dir" "$espejo" >"$dir.debootstrap.log" 2>&1 ||
    { tail -20 "$dir.debootstrap.log" >&2; exit 1; }
rm -f "$dir.debootstrap.log"
cat >"$dir/etc/apt/sources.list" <<EOF
deb $espejo trixie main
deb $espejo trixie-updates main
deb ${espejo%/debian}/debian-security trixie-security main
EOF
cp /etc/resolv.conf "$dir/etc/resolv.conf"
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$dir/etc/hosts"
# A throwaway root: no fsync per file unpacked (most of the install's time otherwise), and no
# daemon started by a package's postinst (nginx, in the machine's own network).
echo force-unsafe-io >"$dir/etc/dpkg/dpkg.cfg.d/moltrex-sin-sync"
printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
chmod 755 "$dir/usr/sbin/policy-rc.d"
echo "    $SECONDS s"

echo "=== debian 13: Go, Node.js y las autoridades de certificados de la red, como en una máquina nueva"
mkdir -p "$dir/usr/local/lib/node_modules" "$dir/usr/local/bin" "$dir/usr/local/etc" \
    "$dir/usr/local/share/ca-certificates"
cp -a /usr/local/share/ca-certificates/. "$dir/usr/local/share/ca-certificates/"
for npmrc in /usr/etc/npmrc /usr/local/etc/npmrc /etc/npmrc; do
    if [ -f "$npmrc" ]; then cp "$npmrc" "$dir/usr/local/etc/npmrc" && break; fi
done
cp -a /usr/local/go "$dir/usr/local/go"
cp "$nodo" "$dir/usr/local/bin/node"
cp -a "$modulos_de_node/npm" "$dir/usr/local/lib/node_modules/npm"
ln -s ../lib/node_modules/npm/bin/npm-cli.js "$dir/usr/local/bin/npm"
ln -s ../lib/node_modules/npm/bin/npx-cli.js "$dir/usr/local/bin/npx"

echo "=== debian 13: clon de $(git -C "$raiz" rev-parse --short HEAD)"
git clone -q --no-local "$raiz" "$dir/root/moltrex"
mkdir -p "$dir/root/moltrex/.herramientas/bin"
cp "$livekit" "$dir/root/moltrex/.herramientas/bin/livekit-server"

mount -t proc proc "$dir/proc"
mount -t sysfs sys "$dir/sys"
mount --rbind /dev "$dir/dev"
mount --make-rslave "$dir/dev"
mount -t tmpfs -o mode=1777 shm "$dir/dev/shm"
mount -t tmpfs -o mode=1777 tmp "$dir/tmp"

entorno=(HOME=/root LANG=C.UTF-8 CI=true TERM=dumb NO_COLOR=1 MOLTREX_PRESET=paquete
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
for variable in NODE_EXTRA_CA_CERTS SSL_CERT_FILE SSL_CERT_DIR GIT_SSL_CAINFO CURL_CA_BUNDLE; do
    if [ -n "${!variable:-}" ]; then entorno+=("$variable=${!variable}"); fi
done
# en [--sin-red] command...: the command in the clone, inside the root; --sin-red: in a network
# namespace of its own, reaching nothing outside: loopback, and a pair of virtual interfaces
# joined only to each other, since the media server wants an interface besides loopback (and a
# multicast route) to offer its candidates on.
# --sesion: as --sin-red, and in PID and mount namespaces of their own with a /proc of their own:
# every process the command starts (a desktop session's buses and services) ends with it.
en() {
    local previo=() aparte=()
    if [ "$1" = --sesion ]; then
        aparte=(--pid --fork --kill-child --mount --propagation private)
    fi
    if [ "$1" = --sin-red ] || [ "$1" = --sesion ]; then
        previo=(unshare --net "${aparte[@]}" bash -c 'ip link set lo up &&
            ip link add moltrex0 type veth peer name moltrex1 &&
            ip addr add 10.98.0.1/24 dev moltrex0 && ip link set moltrex1 up &&
            ip link set moltrex0 up && ip route add 224.0.0.0/4 dev moltrex0 &&
            if [ "$0" = --sesion ]; then mount -t proc proc "$1/proc"; fi && shift &&
            exec "$@"' "$1" "$dir")
        shift
    fi
    "${previo[@]}" chroot "$dir" /usr/bin/env -i "${entorno[@]}" \
        bash -c 'cd /root/moltrex && exec "$@"' en "$@" </dev/null
}

etapa() {
    local nombre="$1" inicio=$SECONDS
    shift
    echo "=== debian 13: $nombre"
    if ! "$@"; then
        echo "=== debian 13: $nombre: FALLÓ tras $((SECONDS - inicio)) s (en total $SECONDS s)"
        exit 1
    fi
    echo "    $((SECONDS - inicio)) s"
}

etapa "instalación (lista reducida)" en env MOLTREX_INSTALAR=reducido bash scripts/instalar.sh
if (($#)); then
    etapa "$*" en "$@"
    exit 0
fi
# The packages' release build first (hardening flags), then the rest of its targets (the units)
# in the same build folder; the host and the service the tests run are the packaged ones.
etapa "compilación de publicación y paquetes" en bash scripts/paquetes.sh
etapa "compilación de las pruebas" en bash -c 'cmake --build build/paquete -j "$(nproc)"'
etapa "pruebas C++" en --sin-red ctest --test-dir build/paquete -j 2 --output-on-failure
etapa "pruebas de la página" en bash -c 'cd ui && npx vitest run'
etapa "app de escritorio (Xvfb)" en --sin-red bash -c '
    source scripts/comun.sh
    bash scripts/pila.sh start || { bash scripts/pila.sh stop; exit 1; }
    estado=0
    node --experimental-websocket --test --test-concurrency=1 tests/escritorio/ || estado=$?
    bash scripts/pila.sh stop
    exit $estado'
# A headless GNOME session in the same root: the host native on Wayland, its shortcuts and its
# screen shares through the desktop's portals. Every process of the session goes with its PID
# namespace.
etapa "sesión GNOME: paquetes" en bash -c 'mapfile -t paquetes < <(bash scripts/sesion-gnome.sh --paquetes)
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${paquetes[@]}" >/dev/null'
etapa "app de escritorio en GNOME (Wayland, portales de atajos y de pantalla)" en --sesion bash -c '
    source scripts/comun.sh
    bash scripts/pila.sh start || { bash scripts/pila.sh stop; exit 1; }
    estado=0
    bash scripts/sesion-gnome.sh node --experimental-websocket --test --test-concurrency=1 \
        tests/wayland/gnome.test.mjs tests/wayland/gnome-pantalla.test.mjs || estado=$?
    bash scripts/pila.sh stop
    exit $estado'
etapa "paquetes de Debian (instalar, usar, purgar)" en --sin-red bash scripts/probar-paquetes.sh
echo "=== debian 13: todo pasó en $SECONDS s"
