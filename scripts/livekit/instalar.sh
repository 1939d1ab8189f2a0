#!/usr/bin/env bash
# Installs the pinned LiveKit server into <repo>/.herramientas/bin/livekit-server.
# Does nothing when that binary is already the pinned version.
# Before moving the pin: check that the new tag's go.mod has no `replace` directive
# (`go install pkg@version` refuses modules that use one).
set -euo pipefail

readonly VERSION="v1.13.5"
readonly MODULE="github.com/livekit/livekit-server"

raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bin_dir="${raiz}/.herramientas/bin"
destino="${bin_dir}/livekit-server"

command -v go >/dev/null || { echo "instalar.sh: falta Go (se necesita para instalar LiveKit)" >&2; exit 1; }

version_instalada() {
  # `go version -m` reads the module version embedded in the binary.
  go version -m "$1" 2>/dev/null | awk -v m="${MODULE}" '$1 == "mod" && $2 == m { print $3 }'
}

if [[ -x "${destino}" && "$(version_instalada "${destino}")" == "${VERSION}" ]]; then
  echo "LiveKit ${VERSION} ya está instalado en ${destino}"
  exit 0
fi

mkdir -p "${bin_dir}"
temporal="$(mktemp -d "${raiz}/.herramientas/instalando.XXXXXX")"
trap 'rm -rf "${temporal}"' EXIT

echo "Instalando LiveKit ${VERSION} (compila un buen rato)…"
GOBIN="${temporal}" GOFLAGS="${GOFLAGS:--buildvcs=false}" \
  nice go install -p 2 "${MODULE}/cmd/server@${VERSION}"

mv -f "${temporal}/server" "${destino}"
echo "LiveKit ${VERSION} instalado en ${destino}"
