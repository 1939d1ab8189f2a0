#!/usr/bin/env bash
# A headless GNOME 48 session on a Debian 13 system with its packages, and a command in it: the
# desktop host's portal support tested end to end (xdg-desktop-portal-gnome's GlobalShortcuts,
# keys and clicks injected through Mutter's RemoteDesktop API: tests/wayland/gnome/).
#
#   bash scripts/sesion-gnome.sh CMD...      # the session, CMD in it; exits with CMD's status
#   bash scripts/sesion-gnome.sh --paquetes  # the packages the session needs, one a line
#
# Run it in PID and mount namespaces of its own (unshare --pid --fork --kill-child --mount, as
# scripts/gnome-sin-pantalla.sh and the Debian 13 stage do): whatever it starts (the buses, the
# services they activate) dies with the namespace, and what it mounts stays in it. It starts a system
# D-Bus, a session D-Bus, PipeWire (Mutter's screen casts, which absolute pointer motion needs),
# gnome-shell headless on a 1280x720 virtual monitor with Xwayland (started with it: Mutter starts
# it on demand only under a systemd user session); the portals start through D-Bus activation.
# CMD runs in the current folder with WAYLAND_DISPLAY, DISPLAY, XAUTHORITY,
# DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, XDG_CURRENT_DESKTOP=GNOME, XDG_SESSION_TYPE=wayland
# and GTK_A11Y=none (there is no accessibility bus). The logs stay in /var/log/moltrex-gnome.
paquetes=(
    # the session: the shell (Mutter in it), Xwayland for X11 clients, the buses, the settings
    gnome-shell mutter xwayland dbus dbus-daemon dbus-bin
    gsettings-desktop-schemas dconf-gsettings-backend dconf-service libglib2.0-bin
    # screen casts (pointer motion in absolute coordinates needs a stream, and a stream PipeWire),
    # and the sound server of a GNOME desktop: without its PulseAudio layer an engine that
    # plays a call's voices waits seconds for a server that never answers
    pipewire pipewire-bin pipewire-pulse wireplumber
    # the portal, GNOME's back end of it, and Settings' provider of global shortcuts (its
    # "Add Keyboard Shortcuts" dialog)
    xdg-desktop-portal xdg-desktop-portal-gnome gnome-control-center
    # D-Bus clients, screenshots read back, and a native Wayland window to hold the focus
    python3 python3-gi gir1.2-glib-2.0 gir1.2-gdkpixbuf-2.0 gir1.2-gtk-4.0
    fonts-dejavu-core procps
)

if [ "${1:-}" = --paquetes ]; then
    printf '%s\n' "${paquetes[@]}"
    exit 0
fi
set -euo pipefail
checkout="$PWD"
registro=/var/log/moltrex-gnome
rm -rf "$registro"
mkdir -p "$registro"
export HOME=/root LANG=C.UTF-8 GTK_A11Y=none XDG_RUNTIME_DIR=/run/user/0 XDG_SESSION_TYPE=wayland \
    XDG_CURRENT_DESKTOP=GNOME DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/0/bus
# The buses' and the user's runtime folders, new for each session: nothing of an earlier one (a
# bus's pid file, its sockets) is found there. Xwayland's sockets.
mkdir -p /run/dbus /run/user /tmp/.X11-unix
mount -t tmpfs -o mode=755 buses /run/dbus
mount -t tmpfs -o mode=755 usuarios /run/user
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
chmod 1777 /tmp/.X11-unix
# Settings new for each session too (GNOME keeps the shortcuts it granted in dconf): the first
# binding of each app asks, as on a new desktop.
export XDG_CONFIG_HOME="$XDG_RUNTIME_DIR/ajustes"
mkdir -p -m 0700 "$XDG_CONFIG_HOME"
# With /run/systemd/seats the shell and Mutter look for logind and its seat, which a root without
# a running systemd lacks (the shell does not start then): where a package left the folder, an
# empty one stands over it, in this mount namespace only.
if [ -d /run/systemd/seats ]; then mount -t tmpfs -o mode=755 sin-logind /run/systemd; fi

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
dbus-update-activation-environment HOME LANG GTK_A11Y XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_SESSION_TYPE \
    XDG_CURRENT_DESKTOP
# No overview when the pointer passes the top left corner.
gsettings set org.gnome.desktop.interface enable-hot-corners false
pipewire >"$registro/pipewire.log" 2>&1 &
wireplumber >"$registro/wireplumber.log" 2>&1 &
pipewire-pulse >"$registro/pipewire-pulse.log" 2>&1 &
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
# Mutter keeps a second X11 display for services of its own; the public one is in its log.
DISPLAY="$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$registro/gnome-shell.log")"
# X11 clients authenticate with the cookie Mutter wrote for Xwayland.
autorizacion=("$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.*)
[ -n "$DISPLAY" ] && [ -f "${autorizacion[0]}" ] ||
    { echo "gnome-sin-pantalla: sin Xwayland" >&2; exit 1; }
export WAYLAND_DISPLAY=wayland-0 DISPLAY XAUTHORITY="${autorizacion[0]}"
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XAUTHORITY
echo "gnome-sin-pantalla: sesión lista en ${SECONDS} s (WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=$DISPLAY)" >&2

cd "$checkout"
estado=0
"$@" || estado=$?
exit $estado
