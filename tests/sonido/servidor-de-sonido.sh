#!/bin/sh
# servidor-de-sonido.sh CARPETA: a private sound server for the tests, as a desktop session has
# it (a session bus, PipeWire, WirePlumber and the PulseAudio layer), all in CARPETA, which
# stands for the session's runtime folder and its home. The started processes' ids go to
# CARPETA/procesos, one a line, for the caller to end. Fails when a part is missing or does not
# come up.
set -eu
carpeta=$1
for programa in dbus-daemon pipewire wireplumber pipewire-pulse pactl pw-dump; do
    command -v "$programa" >/dev/null || { echo "falta $programa" >&2; exit 1; }
done
export XDG_RUNTIME_DIR="$carpeta" HOME="$carpeta" XDG_CONFIG_HOME="$carpeta/config" \
    XDG_STATE_HOME="$carpeta/estado" XDG_DATA_HOME="$carpeta/datos"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$carpeta/bus"
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PULSE_SERVER DISPLAY WAYLAND_DISPLAY
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME"
: >"$carpeta/procesos"

esperar() { # esperar QUÉ ORDEN...: up to 10 s for ORDEN to succeed
    que=$1
    shift
    i=0
    until "$@" >/dev/null 2>&1; do
        i=$((i + 1))
        [ "$i" -lt 100 ] || { echo "no arrancó $que" >&2; exit 1; }
        sleep 0.1
    done
}

# WirePlumber leaves at once without a session bus.
dbus-daemon --session --fork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" \
    --print-pid >>"$carpeta/procesos"
pipewire >"$carpeta/pipewire.log" 2>&1 &
echo $! >>"$carpeta/procesos"
esperar pipewire test -S "$carpeta/pipewire-0"
wireplumber >"$carpeta/wireplumber.log" 2>&1 &
echo $! >>"$carpeta/procesos"
pipewire-pulse >"$carpeta/pipewire-pulse.log" 2>&1 &
echo $! >>"$carpeta/procesos"
esperar pipewire-pulse pactl info
# WirePlumber's stand-in for speakers where there is no sound card: the players have somewhere
# to play to, as on a desktop.
altavoces() { pactl list short sinks | grep -q auto_null; }
esperar "los altavoces de WirePlumber" altavoces
