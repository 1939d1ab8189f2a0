#!/usr/bin/env bash
# Installs the pinned LiveKit server into <repo>/.herramientas/bin/livekit-server.
# Does nothing when that binary is already the pinned version.
#
# The build needs the Go its go.mod names (1.26): any Go from 1.21 on that this machine has (the
# newest of PATH's, /usr/local/go's and Debian's /usr/lib/go-1.*; apt installs one if there is
# none, see go.sh) fetches that toolchain from the module proxy, checked against the checksum
# database, and builds with it.
# Before moving the pin: check that the new tag's go.mod has no `replace` directive
# (`go install pkg@version` refuses modules that use one), and move TOOLCHAIN to a release of the
# Go its go.mod asks for. MOLTREX_GO_TAREAS: how many packages Go builds at once (2).
set -euo pipefail

readonly VERSION="v1.13.5"
readonly MODULE="github.com/livekit/livekit-server"
readonly TOOLCHAIN="go1.26.8"

raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$raiz/scripts/livekit/go.sh"
bin_dir="${raiz}/.herramientas/bin"
destino="${bin_dir}/livekit-server"

# Debian's hardening, as its packages have it: position-independent, every symbol bound at start.
readonly COMO=(-buildmode=pie -ldflags=-bindnow)

# The module version and the build mode embedded in the binary, as `go version -m` reads them (any
# Go from 1.18 on): "v1.13.5 pie".
version_instalada() {
    (cd / && GOTOOLCHAIN=local "$go_elegido" version -m "$1" 2>/dev/null) |
        awk -v m="${MODULE}" '$1 == "mod" && $2 == m { version = $3 }
            $1 == "build" && $2 ~ /^-buildmode=/ { modo = substr($2, 12) }
            END { print version, modo }'
}

buscar_go
if [ -n "$go_elegido" ] && [ -x "${destino}" ] && [ "$(version_instalada "${destino}")" == "${VERSION} pie" ]; then
    echo "LiveKit ${VERSION} ya está instalado en ${destino}"
    exit 0
fi

asegurar_go || { echo "instalar.sh: falta un Go ${GO_MINIMO} o más nuevo para compilar LiveKit" >&2; exit 1; }
echo "instalar.sh: compila con ${go_elegido} (${go_elegido_version}) y la cadena ${TOOLCHAIN}"

# Whoever runs this keeps Go's downloads and cache in their home; without a home of their own to
# write in, beside the binary.
if [ -z "${HOME:-}" ] || [ ! -w "${HOME}" ]; then
    export GOPATH="${raiz}/.herramientas/go" GOCACHE="${raiz}/.herramientas/go-cache"
fi

mkdir -p "${bin_dir}"
temporal="$(mktemp -d "${raiz}/.herramientas/instalando.XXXXXX")"
trap 'rm -rf "${temporal}"' EXIT

echo "Instalando LiveKit ${VERSION} (compila un buen rato)…"
(cd "${temporal}" && GOTOOLCHAIN="${TOOLCHAIN}" GOBIN="${temporal}" GOFLAGS="${GOFLAGS:--buildvcs=false}" \
    nice "$go_elegido" install -p "${MOLTREX_GO_TAREAS:-2}" "${COMO[@]}" "${MODULE}/cmd/server@${VERSION}")

mv -f "${temporal}/server" "${destino}"
echo "LiveKit ${VERSION} instalado en ${destino}"
