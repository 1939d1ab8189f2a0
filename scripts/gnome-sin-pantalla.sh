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
# 1280x720 virtual monitor with Xwayland on demand; the portals start through D-Bus activation.
# CMD runs in the checkout (bound read-only at its own path; MOLTREX_GNOME_ESCRITURA=1 binds it
# read-write) with WAYLAND_DISPLAY, DISPLAY, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR set, and
# its status is the script's. Everything started is stopped and every mount undone on exit.
#
# MOLTREX_GNOME_DIR: the root (default /var/tmp/moltrex-gnome); MOLTREX_ESPEJO_DEBIAN: the mirror;
# MOLTREX_GNOME_EXTRA: more packages for the root (e.g. the host's run-time libraries).
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${MOLTREX_GNOME_DIR:-/var/tmp/moltrex-gnome}"
espejo="${MOLTREX_ESPEJO_DEBIAN:-http://deb.debian.org/debian}"
marca="$dir/etc/moltrex-gnome-lista"

paquetes=(
    # the session: the shell (Mutter in it), Xwayland for X11 clients, the buses
    gnome-shell mutter xwayland dbus dbus-daemon dbus-bin dbus-x11
    gsettings-desktop-schemas dconf-gsettings-backend dconf-service libglib2.0-bin
    # screen casts (pointer motion in absolute coordinates needs a stream)
    pipewire pipewire-bin
    # the portal and GNOME's back end of it (GlobalShortcuts)
    xdg-desktop-portal xdg-desktop-portal-gnome
    # D-Bus clients and a native Wayland window to hold the focus
    python3 python3-gi gir1.2-gtk-4.0 gir1.2-glib-2.0
    fonts-dejavu-core desktop-file-utils procps
)

fallar() {
    echo "gnome-sin-pantalla: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fallar "hace falta root (debootstrap, chroot y un espacio de red propio)"

desmontar() {
    local punto
    # Deepest first.
    for punto in $(findmnt -rn -o TARGET | grep -F "$dir/" | sort -r); do
        umount -l "$punto" || true
    done
}

preparar() {
    if [ -f "$marca" ]; then
        echo "gnome-sin-pantalla: raíz lista en $dir"
        return 0
    fi
    command -v debootstrap >/dev/null || fallar "falta debootstrap (apt-get install debootstrap)"
    desmontar
    findmnt -rn -o TARGET | grep -qF "$dir/" && fallar "quedan montajes bajo $dir"
    rm -rf --one-file-system "$dir"
    mkdir -p "$dir"
    trap desmontar EXIT
    SECONDS=0
    echo "=== gnome: debootstrap trixie en $dir"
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
    # A throwaway root: no fsync per file unpacked, no daemon started by a package's postinst.
    echo force-unsafe-io >"$dir/etc/dpkg/dpkg.cfg.d/moltrex-sin-sync"
    printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
    chmod 755 "$dir/usr/sbin/policy-rc.d"
    echo "    $SECONDS s"

    echo "=== gnome: paquetes"
    mount -t proc proc "$dir/proc"
    local extra=()
    read -r -a extra <<<"${MOLTREX_GNOME_EXTRA:-}"
    chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
        bash -c 'apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@" &&
            apt-get clean' instalar "${paquetes[@]}" "${extra[@]}" >"$dir.apt.log" 2>&1 ||
        { tail -30 "$dir.apt.log" >&2; exit 1; }
    rm -f "$dir.apt.log"
    umount "$dir/proc"
    dbus-uuidgen >"$dir/etc/machine-id"
    echo "    $SECONDS s"

    echo "=== gnome: Node.js"
    if command -v node >/dev/null; then
        mkdir -p "$dir/usr/local/bin"
        cp "$(command -v node)" "$dir/usr/local/bin/node"
    fi
    touch "$marca"
    trap - EXIT
    echo "=== gnome: raíz lista en $SECONDS s ($(du -sh --one-file-system "$dir" | cut -f1))"
}

# The session, run as the first process of its own PID namespace inside the root: whatever it
# starts (the buses, the services they activate) dies with it. $1 is the checkout's path.
read -r -d '' sesion <<'FIN' || true
set -euo pipefail
checkout="$1"
shift
registro=/var/log/moltrex-gnome
rm -rf "$registro"
mkdir -p "$registro"
export HOME=/root LANG=C.UTF-8 GTK_A11Y=none XDG_RUNTIME_DIR=/run/user/0 XDG_SESSION_TYPE=wayland \
    XDG_CURRENT_DESKTOP=GNOME DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/0/bus
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
# Xwayland's sockets; /run is new each time, so there is no /run/systemd/seats (with it, Mutter
# looks for a logind seat and gives up).
mkdir -p /tmp/.X11-unix /run/dbus
chmod 1777 /tmp/.X11-unix

esperar() { # esperar SECONDS DESCRIPTION TEST...: poll TEST until it holds
    local limite=$((SECONDS + $1)) que="$2"
    shift 2
    until "$@" 2>/dev/null; do
        if ((SECONDS >= limite)); then
            echo "gnome-sin-pantalla: no llegó $que; $registro/gnome-shell.log:" >&2
            tail -30 "$registro/gnome-shell.log" >&2
            exit 1
        fi
        sleep 0.05
    done
}
en_el_bus() {
    [ "$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1")" = "(true,)" ]
}

dbus-daemon --system --fork
dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --fork
# What the services the bus starts see: the portal picks GNOME's back end by XDG_CURRENT_DESKTOP,
# and reads it only when it starts.
dbus-update-activation-environment HOME LANG GTK_A11Y XDG_RUNTIME_DIR XDG_SESSION_TYPE XDG_CURRENT_DESKTOP
# The pointer goes to the screen's corners (clicks are placed by absolute motion): no overview.
gsettings set org.gnome.desktop.interface enable-hot-corners false
pipewire >"$registro/pipewire.log" 2>&1 &
gnome-shell --headless --wayland --virtual-monitor 1280x720 >"$registro/gnome-shell.log" 2>&1 &
# Without a systemd user session Mutter starts Xwayland at once, and owns its names after that.
esperar 30 "el compositor" test -S "$XDG_RUNTIME_DIR/wayland-0"
esperar 30 "org.gnome.Shell" en_el_bus org.gnome.Shell
esperar 30 "org.gnome.Mutter.RemoteDesktop" en_el_bus org.gnome.Mutter.RemoteDesktop
# The shell ends its start-up in the overview, which holds the keyboard: back to the desktop.
vista_general() { # vista_general true|false: whether the overview is shown
    [ "$(gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive)" = "(<$1>,)" ]
}
esperar 10 "la vista general" vista_general true
gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' >/dev/null
esperar 10 "el escritorio" vista_general false
x11=(/tmp/.X11-unix/X*)
[ -S "${x11[0]}" ] || { echo "gnome-sin-pantalla: sin Xwayland" >&2; exit 1; }
export WAYLAND_DISPLAY=wayland-0 DISPLAY=":${x11[0]#/tmp/.X11-unix/X}"
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY
echo "gnome-sin-pantalla: sesión lista en ${SECONDS} s (WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=$DISPLAY)" >&2

cd "$checkout"
estado=0
"$@" || estado=$?
exit $estado
FIN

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
    # New namespaces for mounts, PIDs and the network: every mount below and every process
    # started in the session go away when it ends, however it ends (--kill-child).
    unshare --mount --propagation private --pid --fork --kill-child --net \
        --mount-proc="$dir/proc" bash -c '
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
        /usr/bin/env -i "${entorno[@]}" bash -c "$sesion" sesion "$raiz" "$@"
}

case "${1:-}" in
preparar) preparar ;;
correr)
    shift
    correr "$@"
    ;;
borrar)
    desmontar
    findmnt -rn -o TARGET | grep -qF "$dir/" && fallar "quedan montajes bajo $dir"
    rm -rf --one-file-system "$dir"
    ;;
*) fallar "uso: $0 preparar | correr CMD... | borrar" ;;
esac
