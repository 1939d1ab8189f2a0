#!/usr/bin/env bash
# A fresh Debian root made with debootstrap, a fresh clone of this checkout's HEAD (committed work
# only) in it, and the project run there, so that nothing this machine happens to have can stand
# in for a missing install step or a release's own packages.
#
#   bash scripts/raiz-nueva.sh bookworm                # Debian 12: the README's test command
#                                                      # (set-up, build, every test; tens of minutes)
#   bash scripts/raiz-nueva.sh trixie                  # Debian 13, the CI stage (about 11 minutes)
#   bash scripts/raiz-nueva.sh RELEASE bash -c '…'     # another command, run in the clone
#
# Both start with what a new machine of ours has before any project script runs: Debian's minimal
# base, plus the Go toolchain in /usr/local/go and Node.js with npm, which our machines come with
# (copied from this machine).
#
# bookworm: the command (scripts/probar.sh unless one is given) runs as it comes, in this
# machine's network, so the stack's loopback ports must be free while it runs.
# trixie: the set-up with Debian 13's own packages (its Qt, its compilers, its HTTP library), then
# one release build (the packages' build), the C++ units, the page's units, the desktop host end to
# end with the local stack, the packages installed, used and purged, and the new-group suite with
# its server on Debian 13 (tests/servidor-nuevo); a command given runs
# after the set-up instead. The root is thrown away: dpkg skips its fsyncs there and no daemon a
# package installs starts. Whatever listens runs in a network namespace of its own (only
# loopback), so it may run beside the Debian 12 stages' stack. The media server is not built
# again: the Debian 12 build's binary (.herramientas/bin/livekit-server, static apart from libc)
# goes into the clone.
#
# The folder (emptied first): MOLTREX_SISTEMA_NUEVO_DIR for bookworm, MOLTREX_DEBIAN13_DIR for
# trixie. MOLTREX_CONSERVAR=1 keeps it afterwards. MOLTREX_ESPEJO_DEBIAN: the Debian mirror.
#
# MOLTREX_RAIZ_SOLA=1: only the root (its sources, its hosts file) and the clone, as a group's
# server has them after a plain Debian install: no Go, no Node.js, nothing mounted, nothing run,
# and the folder left for the caller, who mounts what it needs and empties it (the new-group
# suite, tests/servidor-nuevo).
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version="${1:-}"
case "$version" in
    bookworm)
        nombre="debian 12"
        dir="${MOLTREX_SISTEMA_NUEVO_DIR:-/var/tmp/moltrex-sistema-nuevo}"
        ;;
    trixie)
        nombre="debian 13"
        dir="${MOLTREX_DEBIAN13_DIR:-/var/tmp/moltrex-debian13}"
        ;;
    *)
        echo "uso: bash scripts/raiz-nueva.sh bookworm|trixie [orden...]" >&2
        exit 2
        ;;
esac
shift
espejo="${MOLTREX_ESPEJO_DEBIAN:-http://deb.debian.org/debian}"
livekit="$raiz/.herramientas/bin/livekit-server"

fallar() {
    echo "raiz-nueva ($version): $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fallar "hace falta root (debootstrap, chroot y un espacio de red propio)"
command -v debootstrap >/dev/null || fallar "falta debootstrap (bash scripts/instalar.sh)"
[ -x /usr/local/go/bin/go ] || fallar "falta Go en /usr/local/go"
nodo="$(command -v node)" || fallar "falta Node.js"
modulos_de_node="$(dirname "$(readlink -f "$(command -v npm)")")/../.."
if [ "$version" = trixie ]; then
    command -v unshare >/dev/null || fallar "falta unshare (util-linux)"
    [ -x "$livekit" ] || fallar "falta $livekit (bash scripts/livekit/instalar.sh)"
fi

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
        echo "raiz-nueva ($version): quedan montajes bajo $dir; no se borra" >&2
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

echo "=== $nombre: debootstrap $version en $dir"
debootstrap --variant=minbase "$version" "$dir" "$espejo" >"$dir.debootstrap.log" 2>&1 ||
    { tail -20 "$dir.debootstrap.log" >&2; exit 1; }
rm -f "$dir.debootstrap.log"
cat >"$dir/etc/apt/sources.list" <<EOF
deb $espejo $version main
deb $espejo $version-updates main
deb ${espejo%/debian}/debian-security $version-security main
EOF
cp /etc/resolv.conf "$dir/etc/resolv.conf"
# What a Debian installation writes; debootstrap leaves it out, and without it "localhost" has no
# address.
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$dir/etc/hosts"
if [ "$version" = trixie ]; then
    # A throwaway root: no fsync per file unpacked (most of the install's time otherwise), and no
    # daemon started by a package's postinst (nginx, in the machine's own network).
    echo force-unsafe-io >"$dir/etc/dpkg/dpkg.cfg.d/moltrex-sin-sync"
    printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
    chmod 755 "$dir/usr/sbin/policy-rc.d"
fi
echo "    $SECONDS s"

if [ "${MOLTREX_RAIZ_SOLA:-0}" = 1 ]; then
    echo "=== $nombre: clon de $(git -C "$raiz" rev-parse --short HEAD)"
    git clone -q --no-local "$raiz" "$dir/root/moltrex"
    trap - EXIT
    echo "=== $nombre: la raíz queda en $dir ($SECONDS s)"
    exit 0
fi

echo "=== $nombre: Go, Node.js y las autoridades de certificados de la red, como en una máquina nueva"
mkdir -p "$dir/usr/local/lib/node_modules" "$dir/usr/local/bin" "$dir/usr/local/etc" \
    "$dir/usr/local/share/ca-certificates"
# Our machines reach the registries through a proxy whose authority they trust: its certificates
# join the system's list when the project's set-up installs ca-certificates.
cp -a /usr/local/share/ca-certificates/. "$dir/usr/local/share/ca-certificates/"
for npmrc in /usr/etc/npmrc /usr/local/etc/npmrc /etc/npmrc; do
    if [ -f "$npmrc" ]; then cp "$npmrc" "$dir/usr/local/etc/npmrc" && break; fi
done
cp -a /usr/local/go "$dir/usr/local/go"
cp "$nodo" "$dir/usr/local/bin/node"
cp -a "$modulos_de_node/npm" "$dir/usr/local/lib/node_modules/npm"
ln -s ../lib/node_modules/npm/bin/npm-cli.js "$dir/usr/local/bin/npm"
ln -s ../lib/node_modules/npm/bin/npx-cli.js "$dir/usr/local/bin/npx"

echo "=== $nombre: clon de $(git -C "$raiz" rev-parse --short HEAD)"
git clone -q --no-local "$raiz" "$dir/root/moltrex"
if [ "$version" = trixie ]; then
    mkdir -p "$dir/root/moltrex/.herramientas/bin"
    cp "$livekit" "$dir/root/moltrex/.herramientas/bin/livekit-server"
fi

mount -t proc proc "$dir/proc"
mount -t sysfs sys "$dir/sys"
mount --rbind /dev "$dir/dev"
mount --make-rslave "$dir/dev"
mount -t tmpfs -o mode=1777 shm "$dir/dev/shm"
mount -t tmpfs -o mode=1777 tmp "$dir/tmp"

entorno=(HOME=/root LANG=C.UTF-8 CI=true TERM=dumb
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
if [ "$version" = trixie ]; then entorno+=(NO_COLOR=1 MOLTREX_PRESET=paquete); fi
# The machine's own settings that name the certificate list go along.
for variable in NODE_EXTRA_CA_CERTS SSL_CERT_FILE SSL_CERT_DIR GIT_SSL_CAINFO CURL_CA_BUNDLE; do
    if [ -n "${!variable:-}" ]; then entorno+=("$variable=${!variable}"); fi
done

# en [--sin-red|--sesion] command...: the command in the clone, inside the root; --sin-red: in a
# network namespace of its own, reaching nothing outside: loopback, and a pair of virtual
# interfaces joined only to each other, since the media server wants an interface besides
# loopback (and a multicast route) to offer its candidates on.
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

if [ "$version" = bookworm ]; then
    if (($#)); then orden=("$@"); else orden=(bash scripts/probar.sh); fi
    echo "=== $nombre: ${orden[*]}"
    inicio=$SECONDS
    estado=0
    en "${orden[@]}" || estado=$?
    echo "=== $nombre: terminó con $estado en $((SECONDS - inicio)) s (en total $SECONDS s)"
    exit $estado
fi

etapa() {
    local etiqueta="$1" inicio=$SECONDS
    shift
    echo "=== $nombre: $etiqueta"
    if ! "$@"; then
        echo "=== $nombre: $etiqueta: FALLÓ tras $((SECONDS - inicio)) s (en total $SECONDS s)"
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
# A new group whose server runs Debian 13, with the server packages this root built (Debian 12's
# need an HTTP library Debian 13 does not have), set up on a Debian 13 root of its own.
etapa "un grupo nuevo con el servidor en Debian 13" env MOLTREX_SERVIDOR_DEBIAN=trixie \
    MOLTREX_PAQUETES="$dir/root/moltrex/build/paquete/paquetes" \
    node --experimental-websocket --test --test-concurrency=1 "$raiz/tests/servidor-nuevo/"
echo "=== $nombre: todo pasó en $SECONDS s"
