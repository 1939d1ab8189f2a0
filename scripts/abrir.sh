#!/usr/bin/env bash
# Installs what is missing, builds, starts LiveKit and the token service on loopback behind
# their TLS front and opens the desktop app against them, with the local stack's invitation
# already in place. Closing the app (tray menu "Salir") stops the stack.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/comun.sh"

bash "$raiz/scripts/instalar.sh"
compilar
bash "$raiz/scripts/pila.sh" start
trap 'bash "$raiz/scripts/pila.sh" stop' EXIT
# The invitation the stack printed reaches the app as if it had been pasted in its settings.
MOLTREX_INVITACION="$(cat "${MOLTREX_PILA_DIR:-$raiz/.pila}/invitacion")"
export MOLTREX_INVITACION

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "abrir: no hay pantalla; se abre en una pantalla virtual (xvfb-run)" >&2
    xvfb-run -a -s "-screen 0 1280x1024x24" "$MOLTREX_BIN"
else
    "$MOLTREX_BIN"
fi
