# A Go for LiveKit's build: the newest one this machine has, and one installed with apt when none
# can build it. Sourced by scripts/livekit/instalar.sh and scripts/instalar.sh.
#
# Any Go from 1.21 on will do: those fetch the toolchain a build asks for (GOTOOLCHAIN) from the
# module proxy and check it against the checksum database. Debian 12's own golang-go (1.19) does
# not; its backports have golang-1.23-go. Debian 13's golang-go is 1.24.

readonly GO_MINIMO=1.21

# True when version $1 is older than $2 (1.19.8 < 1.21 < 1.23.5 < 1.26.8).
version_menor() {
    [ "$1" != "$2" ] && [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | head -n 1)" = "$1" ]
}

# The version of the Go at $1 itself, not of a toolchain it would switch to (1.19.8).
version_de_go() {
    local version
    version="$(cd / && GOTOOLCHAIN=local "$1" env GOVERSION 2>/dev/null)" || return 1
    version="${version%% *}"
    [[ "$version" == go[0-9]* ]] || return 1
    echo "${version#go}"
}

# go_elegido and go_elegido_version: the newest Go on PATH, in /usr/local/go or in Debian's
# /usr/lib/go-1.*; empty when there is none. The user's PATH need not name any of them.
buscar_go() {
    local candidato version
    go_elegido=""
    go_elegido_version=""
    for candidato in "$(command -v go || true)" /usr/local/go/bin/go /usr/lib/go-1.*/bin/go; do
        [ -n "$candidato" ] && [ -x "$candidato" ] || continue
        version="$(version_de_go "$candidato")" || continue
        if [ -z "$go_elegido" ] || version_menor "$go_elegido_version" "$version"; then
            go_elegido="$candidato"
            go_elegido_version="$version"
        fi
    done
}

# Root runs apt itself; anyone else through sudo.
como_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        echo "go: hace falta ser root (o sudo) para: $*" >&2
        return 1
    fi
}

# The mirror of the system's own Debian 12 sources (deb822 or one-line), for its backports.
espejo_de_bookworm() {
    local archivo espejo=""
    for archivo in /etc/apt/sources.list.d/*.sources; do
        [ -f "$archivo" ] || continue
        espejo="$(awk 'BEGIN { RS = ""; FS = "\n" }
            {
                uris = ""; suites = ""
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^URIs:/) { sub(/^URIs:[ \t]*/, "", $i); uris = $i }
                    if ($i ~ /^Suites:/) { sub(/^Suites:[ \t]*/, "", $i); suites = " " $i " " }
                }
                if (suites ~ / bookworm / && uris != "") { split(uris, u, " "); print u[1]; exit }
            }' "$archivo")"
        [ -z "$espejo" ] || break
    done
    if [ -z "$espejo" ]; then
        for archivo in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$archivo" ] || continue
            espejo="$(awk '$1 == "deb" {
                    i = 2
                    if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
                    if ($(i + 1) == "bookworm") { print $i; exit }
                }' "$archivo")"
            [ -z "$espejo" ] || break
        done
    fi
    # Only a plain address goes into the new source.
    [[ "$espejo" =~ ^https?://[A-Za-z0-9._~:/@%+-]+$ ]] || espejo="http://deb.debian.org/debian"
    echo "$espejo"
}

# Debian 12's backports from the same mirror as its other sources, unless some source has them.
asegurar_backports_de_bookworm() {
    if grep -rqsE '(^|[[:space:]])bookworm-backports([[:space:]]|$)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        return 0
    fi
    local espejo firma="" temporal
    espejo="$(espejo_de_bookworm)"
    if [ -f /usr/share/keyrings/debian-archive-keyring.gpg ]; then
        firma="Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
    fi
    echo "go: se añade bookworm-backports ($espejo) en /etc/apt/sources.list.d/moltrex-backports.sources"
    temporal="$(mktemp)"
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\n%s\n' "$espejo" "$firma" >"$temporal"
    como_root install -m 644 "$temporal" /etc/apt/sources.list.d/moltrex-backports.sources
    rm -f "$temporal"
}

# The Debian package of a Go that can build LiveKit, for this release.
paquete_de_go() {
    local codigo=""
    if [ -r /etc/os-release ]; then codigo="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"; fi
    case "$codigo" in
        bookworm) echo golang-1.23-go ;;
        *) echo golang-go ;;
    esac
}

# A Go from GO_MINIMO on, installed with apt if the machine has none; leaves it in go_elegido.
asegurar_go() {
    buscar_go
    if [ -n "$go_elegido" ] && ! version_menor "$go_elegido_version" "$GO_MINIMO"; then
        return 0
    fi
    local paquete
    paquete="$(paquete_de_go)"
    echo "go: no hay un Go ${GO_MINIMO} o más nuevo${go_elegido:+ (el más nuevo es ${go_elegido_version}, en ${go_elegido})}; se instala ${paquete} con apt"
    if [ "$paquete" = golang-1.23-go ]; then asegurar_backports_de_bookworm; fi
    como_root apt-get update -qq
    como_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$paquete" >/dev/null
    buscar_go
    if [ -z "$go_elegido" ] || version_menor "$go_elegido_version" "$GO_MINIMO"; then
        echo "go: tras instalar ${paquete} sigue sin haber un Go ${GO_MINIMO} o más nuevo" >&2
        return 1
    fi
}
