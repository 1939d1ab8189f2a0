#!/usr/bin/env bash
# Installs everything the build, the app and the tests need on a fresh Debian 12 or 13 machine.
# Safe to run again: it installs only what is missing.
#
#   bash scripts/instalar.sh             everything (the app, the service, the tests, the tools)
#   bash scripts/instalar.sh --servidor  only what a group's server needs to build and run its two
#                                        packages (scripts/paquetes.sh --solo-servidor): no Qt, no
#                                        browser, no Node.js
#
# Go for the media server's build comes from scripts/livekit/go.sh: any Go from 1.21 on that the
# machine has (ours keep one in /usr/local/go), else golang-1.23-go from bookworm-backports on
# Debian 12 (the source is added if missing) or golang-go on Debian 13.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$raiz/scripts/livekit/go.sh"

servidor=0
case "${1:-}" in
    "") ;;
    --servidor) servidor=1 ;;
    *)
        echo "uso: bash scripts/instalar.sh [--servidor]" >&2
        exit 2
        ;;
esac

paquetes=(
    # build
    cmake ninja-build g++ pkg-config git
    qt6-base-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev qt6-declarative-dev
    libbrotli-dev googletest libgtest-dev nlohmann-json3-dev libcpp-httplib-dev libssl-dev
    # the token service's names: NFC and the characters' categories (ICU)
    libicu-dev
    libx11-dev libxtst-dev libxi-dev
    # a share on Wayland (the desktop's screen-cast portal and its PipeWire stream, the frames
    # handed to the page over a loopback WebSocket) and the game's sound in a share
    libpipewire-0.3-dev qt6-websockets-dev
    # the sound server of a Linux desktop, for the share-sound suites (tests/sonido)
    pipewire pipewire-bin pipewire-pulse wireplumber pulseaudio-utils
    # the app drawn natively in a Wayland session
    qt6-wayland
    # the Wayland suites: a headless sway with XWayland, a native window to hold the focus, the
    # virtual keyboard they press keys with, and the screen-cast portal with its wlroots backend
    # (tests/wayland)
    sway xwayland foot libwayland-dev libxkbcommon-dev xdg-desktop-portal xdg-desktop-portal-wlr
    # libclang-rt-dev: the compiler-rt of the release's default clang (14 on Debian 12, 19 on 13)
    clang clang-format libclang-rt-dev
    # the Windows files, cross-compiled and tested under Wine (scripts/windows.sh)
    g++-mingw-w64-x86-64-posix wine64
    # the desktop host under a virtual display, and what the tests drive it with
    xvfb xauth x11-utils x11-xserver-utils xdotool xinput xclip openbox trayer fonts-dejavu-core imagemagick
    # browser tests and benchmarks
    chromium wrk bsdextrautils
    # the shared state of LiveKit's two-node mode (scripts/pila.sh start --dos-nodos)
    redis-server
    # the microphone fixtures of the noise-suppression and voice tests (tests/sonidos/hacer.mjs)
    espeak-ng sox
    # the TLS front of the local stack and of a group's server (config/frente.conf.in), and the
    # certificates and keys of its invitations (scripts/invitacion.sh); certutil trusts an
    # authority the way a member's browser would, for the host's pinning suite
    nginx openssl libnss3-tools
    # front end (Go for the media server's build: see above)
    nodejs npm curl ca-certificates
    # proving the set-up on a new Debian root (scripts/raiz-nueva.sh)
    debootstrap tcpdump
    # the release: icons, the Debian packages and their checks (scripts/probar-paquetes.sh)
    qt6-svg-dev dpkg-dev file lintian desktop-file-utils appstream libgtk-3-bin systemd
)

# MOLTREX_INSTALAR=reducido: only what the Debian 13 stage (scripts/raiz-nueva.sh trixie) runs. The Windows
# stage, the sanitizers and fuzzing, the page's browser suites and the load benchmarks, two nodes
# with Redis, making the voice fixtures and the new-root proof stay on Debian 12; their packages
# are most of the list. Chromium stays: it is the other person of the host's voice suites.
if [ "${MOLTREX_INSTALAR:-}" = reducido ]; then
    declare -A solo_completo=()
    for paquete in clang clang-format libclang-rt-dev g++-mingw-w64-x86-64-posix wine64 \
        wrk bsdextrautils redis-server espeak-ng sox debootstrap sway xwayland foot \
        xdg-desktop-portal xdg-desktop-portal-wlr; do
        solo_completo[$paquete]=1
    done
    reducida=()
    for paquete in "${paquetes[@]}"; do
        [ -n "${solo_completo[$paquete]:-}" ] || reducida+=("$paquete")
    done
    paquetes=("${reducida[@]}")
fi

# A group's server: the token service's build (its compilers and libraries), the packages' build
# (cpack, dpkg-shlibdeps), the front it runs behind and the tools of its set-up
# (scripts/configurar-servidor.sh: certificates, keys, checks).
if ((servidor)); then
    paquetes=(
        cmake ninja-build g++ pkg-config git
        nlohmann-json3-dev libcpp-httplib-dev libssl-dev libicu-dev
        dpkg-dev file
        nginx openssl curl ca-certificates
    )
fi

faltan=()
for paquete in "${paquetes[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$paquete" 2>/dev/null | grep -q "install ok installed"; then
        faltan+=("$paquete")
    fi
done
# Node.js installed outside the package manager is as good.
if command -v node >/dev/null && command -v npm >/dev/null; then
    faltan=("${faltan[@]/nodejs/}")
    faltan=("${faltan[@]/npm/}")
fi
read -r -a faltan <<<"${faltan[*]}"

if ((${#faltan[@]})); then
    echo "instalar: paquetes de Debian: ${faltan[*]}"
    sudo_si_hace_falta=()
    if [ "$(id -u)" -ne 0 ]; then sudo_si_hace_falta=(sudo); fi
    "${sudo_si_hace_falta[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_si_hace_falta[@]}" apt-get install -y -qq --no-install-recommends "${faltan[@]}"
fi

echo "instalar: Go para compilar LiveKit"
asegurar_go
echo "instalar: Go ${go_elegido_version} (${go_elegido})"

if ((servidor)); then
    exit 0
fi

echo "instalar: dependencias de la página"
(cd "$raiz/ui" && npm ci --no-audit --no-fund --loglevel=error)
if [ -f "$raiz/server/e2e/package-lock.json" ]; then
    echo "instalar: dependencias de las pruebas del servicio"
    (cd "$raiz/server/e2e" && npm ci --no-audit --no-fund --loglevel=error)
fi

if [ -x "$raiz/scripts/livekit/instalar.sh" ] || [ -f "$raiz/scripts/livekit/instalar.sh" ]; then
    bash "$raiz/scripts/livekit/instalar.sh"
fi
