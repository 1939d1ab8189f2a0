#!/usr/bin/env bash
# A headless GNOME 48 session (Debian 13) in a throwaway root, for testing the desktop host's
# portal support end to end (the GlobalShortcuts portal of xdg-desktop-portal-gnome, keys and
# clicks injected through Mutter's RemoteDesktop API: tests/wayland/gnome/).
#
#   bash scripts/gnome-sin-pantalla.sh preparar         # make the root (reused when ready)
#   bash scripts/gnome-sin-pantalla.sh correr CMD...    # a session in the root, CMD in it
#   bash scripts/gnome-sin-pantalla.sh borrar           # throw the root away
#
# The root is made with debootstrap (minbase) and the packages below, without recommends; dpkg
# skips its fsyncs there and no daemon a package installs starts. "correr" runs, inside the root
# (chroot) and in a network namespace of its own (only loopback): a system D-Bus, a session D-Bus,
# PipeWire (Mutter's screen casts, which absolute pointer motion needs), gnome-shell headless on a
# 1280x720 virtual monitor with Xwayland (started with it: Mutter starts it on demand only under
# a systemd user session); the portals start through D-Bus activation. Each session starts from
# an empty home, so the first BindShortcuts of each app shows GNOME's dialog.
#
# CMD runs in the checkout, bound read-only at its own path (MOLTREX_GNOME_ESCRITURA=1: read-write),
# with WAYLAND_DISPLAY, DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR,
# XDG_CURRENT_DESKTOP=GNOME, XDG_SESSION_TYPE=wayland and GTK_A11Y=none (there is no accessibility
# bus); its status is the script's. The session's logs stay in the root's /var/log/moltrex-gnome.
# Every process started and every mount made goes away when it ends, however it ends.
#
# Keys and clicks: tests/wayland/gnome/teclas.py. A headless shell has no input device until a
# remote-desktop session makes some, and until then Mutter focuses no window: start it first.
#
# MOLTREX_GNOME_DIR: the root (default /var/tmp/moltrex-gnome); MOLTREX_ESPEJO_DEBIAN: the mirror;
# MOLTREX_GNOME_EXTRA: more packages for the root (e.g. the host's run-time libraries).
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${MOLTREX_GNOME_DIR:-/var/tmp/moltrex-gnome}"
espejo="${MOLTREX_ESPEJO_DEBIAN:-http://deb.debian.org/debian}"
marca="$dir/etc/moltrex-gnome-lista"

paquetes=()
mapfile -t paquetes < <(bash "$raiz/scripts/sesion-gnome.sh" --paquetes)

fallar() {
    echo "gnome-sin-pantalla: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fallar "hace falta root (debootstrap, chroot y un espacio de red propio)"

# Every mount is made in a mount namespace of its own, and every process runs in a PID namespace
# of its own: none outlives the command, however that ends. A signal to this script stops it.
hijo=
parar() {
    # unshare ignores SIGTERM while it waits.
    if [ -n "$hijo" ]; then kill -KILL "$hijo" 2>/dev/null || true; fi
}
trap parar EXIT
trap 'parar; exit 130' INT
trap 'parar; exit 143' TERM HUP
# aislado [--mount-proc=DIR] CMD...: CMD in new mount and PID namespaces, in the background,
# waited for, its status returned. Killed, unshare takes the namespaces along (--kill-child).
aislado() {
    unshare --mount --propagation private --pid --fork --kill-child "$@" <&0 &
    hijo=$!
    local estado=0
    wait "$hijo" || estado=$?
    hijo=
    return $estado
}

# The root is ours when it holds this file (written before anything else), so that a folder
# named by mistake is never emptied.
nuestra() { [ -f "$dir/.moltrex-gnome" ]; }
vaciar() {
    if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ] && ! nuestra; then
        fallar "$dir existe y no es una raíz de gnome-sin-pantalla"
    fi
    rm -rf --one-file-system "$dir"
}

preparar() {
    if [ -f "$marca" ]; then
        echo "gnome-sin-pantalla: raíz lista en $dir"
        return 0
    fi
    command -v debootstrap >/dev/null || fallar "falta debootstrap (apt-get install debootstrap)"
    vaciar
    mkdir -p "$dir"
    touch "$dir/.moltrex-gnome"
    SECONDS=0
    echo "=== gnome: debootstrap trixie en $dir"
    aislado --mount-proc debootstrap --variant=minbase trixie "$dir" "$espejo" \
        >"$dir.debootstrap.log" 2>&1 || { tail -20 "$dir.debootstrap.log" >&2; exit 1; }
    rm -f "$dir.debootstrap.log"
    cat >"$dir/etc/apt/sources.list" <<EOF
deb $espejo trixie main
deb $espejo trixie-updates main
deb ${espejo%/debian}/debian-security trixie-security main
EOF
    cp /etc/resolv.conf "$dir/etc/resolv.conf"
    printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$dir/etc/hosts"
    # A throwaway root: no fsync per file unpacked, no daemon started by a package's postinst.
    echo force-unsafe-io >"$dir/etc/dpkg/dpkg.cfg.d/moltrex-sin-sync"
    printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
    chmod 755 "$dir/usr/sbin/policy-rc.d"
    echo "    $SECONDS s"

    echo "=== gnome: paquetes"
    local extra=()
    read -r -a extra <<<"${MOLTREX_GNOME_EXTRA:-}"
    aislado --mount-proc="$dir/proc" chroot "$dir" /usr/bin/env -i DEBIAN_FRONTEND=noninteractive \
        PATH=/usr/sbin:/usr/bin:/sbin:/bin bash -c 'apt-get update -qq &&
            apt-get install -y -qq --no-install-recommends "$@" && apt-get clean' \
        instalar "${paquetes[@]}" "${extra[@]}" >"$dir.apt.log" 2>&1 ||
        { tail -30 "$dir.apt.log" >&2; exit 1; }
    rm -f "$dir.apt.log"
    dbus-uuidgen >"$dir/etc/machine-id"
    # Node.js, for tests written for it (the machine's own build, as the Debian 13 stage does).
    if command -v node >/dev/null; then
        mkdir -p "$dir/usr/local/bin"
        cp "$(command -v node)" "$dir/usr/local/bin/node"
    fi
    touch "$marca"
    echo "=== gnome: raíz lista en $SECONDS s ($(du -sh --one-file-system "$dir" | cut -f1))"
}


correr() {
    (($#)) || fallar "uso: $0 correr CMD..."
    preparar >/dev/null
    local modo=ro entorno=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb)
    [ "${MOLTREX_GNOME_ESCRITURA:-0}" = 1 ] && modo=rw
    local variable
    for variable in $(compgen -e); do
        case "$variable" in CI | NO_COLOR | MOLTREX_*) entorno+=("$variable=${!variable}") ;; esac
    done
    mkdir -p "$dir$raiz"
    # A network of its own too (only loopback); the session's mounts are made in its namespace.
    aislado --net --mount-proc="$dir/proc" bash -c '
        set -e
        dir="$1" raiz="$2" modo="$3"
        shift 3
        ip link set lo up
        mount -t sysfs sys "$dir/sys"
        mount --rbind /dev "$dir/dev"
        mount -t tmpfs -o mode=1777 shm "$dir/dev/shm"
        mount -t tmpfs -o mode=1777 tmp "$dir/tmp"
        mount -t tmpfs -o mode=755 run "$dir/run"
        # A new home each time: no settings, desktop files or bound shortcuts of an earlier one.
        mount -t tmpfs -o mode=700 home "$dir/root"
        mount --bind "$raiz" "$dir$raiz"
        mount -o "remount,bind,$modo" "$dir$raiz"
        exec chroot "$dir" "$@"' correr "$dir" "$raiz" "$modo" \
        /usr/bin/env -i "${entorno[@]}" bash -c 'cd "$1" && shift && exec bash scripts/sesion-gnome.sh "$@"' \
        sesion "$raiz" "$@"
}

case "${1:-}" in
preparar) preparar ;;
correr)
    shift
    correr "$@"
    ;;
borrar) vaciar ;;
*) fallar "uso: $0 preparar | correr CMD... | borrar" ;;
esac
