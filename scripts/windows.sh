#!/usr/bin/env bash
# The Windows build that can be made here: the portable core and the Windows platform files
# (no Qt for Windows on this machine), cross-compiled with mingw-w64 with warnings as errors,
# and their tests run under Wine without a display.
#
# MOLTREX_WINDOWS_BUILD: the folder of this build (build/windows); MOLTREX_LINUX_BUILD: a
# configured Linux build folder to take the icon tool from (else the preset's); MOLTREX_HILOS:
# compile jobs (all cores).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/comun.sh"

destino="${MOLTREX_WINDOWS_BUILD:-$raiz/build/windows}"
hilos="${MOLTREX_HILOS:-$(nproc)}"
fuentes="$destino/fuentes"
mkdir -p "$fuentes"

# Brotli from Debian's own sources (there is no mingw-w64 package of it), through apt with a
# list of source archives of its own, made from the machine's list of package archives.
brotli_fuentes() {
    local hecho
    hecho="$(find "$fuentes" -maxdepth 3 -path '*/c/include' -print -quit)"
    if [ -n "$hecho" ]; then
        dirname "$(dirname "$hecho")"
        return
    fi
    local apt="$destino/apt"
    mkdir -p "$apt/listas/partial" "$apt/cache/archives/partial"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$apt/fuentes.sources"
        : >"$apt/fuentes.list"
    else
        grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$apt/fuentes.list"
        : >"$apt/fuentes.sources"
    fi
    local opciones=(-o "Dir::Etc::SourceList=$apt/fuentes.list" -o "Dir::Etc::SourceParts=$apt/partes"
        -o "Dir::State::Lists=$apt/listas" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1
        -o APT::Sandbox::User=root -qq)
    mkdir -p "$apt/partes"
    if [ -s "$apt/fuentes.sources" ]; then cp "$apt/fuentes.sources" "$apt/partes/"; fi
    apt-get "${opciones[@]}" update >&2
    # The newest version the archives serve; the release's own when an update is not there.
    (cd "$fuentes" && { apt-get "${opciones[@]}" source --download-only brotli >&2 2>/dev/null ||
        apt-get "${opciones[@]}" source --download-only "brotli/$(. /etc/os-release && echo "$VERSION_CODENAME")" >&2; })
    tar -xzf "$(ls "$fuentes"/brotli_*.orig.tar.gz | tail -1)" -C "$fuentes"
    hecho="$(find "$fuentes" -maxdepth 3 -path '*/c/include' -print -quit)"
    dirname "$(dirname "$hecho")"
}

echo "windows: fuentes de Brotli"
brotli="$(brotli_fuentes)"

# The icon file comes from the window's own drawing, through a tool of the Linux build (the
# cross build has no Qt).
echo "windows: icono (herramienta de la compilación de Linux)"
linux="${MOLTREX_LINUX_BUILD:-}"
if [ -z "$linux" ]; then
    cmake --preset "$preset" >/dev/null
    linux="$build"
fi
cmake --build "$linux" --target icono_ico >/dev/null
"$linux/src/icono_ico" "$destino/moltrex.ico"

echo "windows: compilación cruzada (mingw-w64)"
cmake -S "$raiz" -B "$destino/compilacion" -G Ninja \
    -DMOLTREX_ICONO_ICO="$destino/moltrex.ico" \
    -DCMAKE_TOOLCHAIN_FILE="$raiz/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DMOLTREX_SOLO_NUCLEO=ON \
    -DMOLTREX_GOOGLETEST_FUENTES=/usr/src/googletest \
    -DMOLTREX_BROTLI_FUENTES="$brotli" >/dev/null
registro="$destino/compilacion.log"
cmake --build "$destino/compilacion" -j "$hilos" 2>&1 | tee "$registro"
# Our own targets are built with -Werror; this counts what any target (Brotli and GoogleTest
# included) said.
avisos="$(grep -c 'warning:' "$registro" || true)"
echo "windows: avisos del compilador: $avisos"

echo "windows: pruebas bajo Wine"
export WINEPREFIX="$destino/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Headless: none of these tests opens a visible window.
unset DISPLAY WAYLAND_DISPLAY
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
mkdir -p "$WINEPREFIX"
"$wine" wineboot --init >/dev/null 2>&1
# Wine's display-less graphics driver: windows (the start-up message box) exist, drawn nowhere.
# The prefix's processes start again to take it.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
"$wineserver" -k 2>/dev/null || true
# One server for every test process (each start takes a moment), stopped at the end whatever
# happens.
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
# The prefix's services start here, with their output away from ctest's pipes (which they would
# hold open).
"$wine" wineboot >/dev/null 2>&1
ctest --test-dir "$destino/compilacion" -j 2 --output-on-failure
