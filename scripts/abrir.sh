#!/usr/bin/env bash
# Installs what is missing, builds, starts LiveKit and the token service on loopback and
# opens the desktop app against them. Closing the app (tray menu "Salir") stops the stack.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/comun.sh"

bash "$raiz/scripts/instalar.sh"
compilar
bash "$raiz/scripts/pila.sh" start
trap 'bash "$raiz/scripts/pila.sh" stop' EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "abrir: no hay pantalla; se abre en una pantalla virtual (xvfb-run)" >&2
    xvfb-run -a -s "-screen 0 1280x1024x24" "$MOLTREX_BIN"
else
    "$MOLTREX_BIN"
fi
