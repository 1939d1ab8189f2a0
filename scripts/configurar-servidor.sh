#!/usr/bin/env bash
# The configuration of a group's server, from a fresh LiveKit API key pair: LiveKit's own file
# and the token service's two files (settings and secret). Nothing here is the development pair
# of config/livekit.yaml.
#
#   bash scripts/configurar-servidor.sh --servidor NOMBRE [--ip-publica IP] [--destino CARPETA]
#
#   --servidor    the name or address the app is built with (MOLTREX_SERVER_HOST)
#   --ip-publica  the address LiveKit announces for media (default: LiveKit finds it itself)
#   --destino     where the files go (default: ./servidor-moltrex); existing files are kept
#
# Writes, readable by their owner only:
#   livekit.yaml      LiveKit's configuration, with the new pair
#   servicio.env      the token service's settings (for /etc/moltrex-servicio/servicio.env)
#   livekit-secreto   the API secret alone (for /etc/moltrex-servicio/livekit-secreto)
set -euo pipefail

raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
servidor=""
ip_publica=""
destino="servidor-moltrex"

uso() {
    cat <<'TEXTO'
Uso: bash scripts/configurar-servidor.sh --servidor NOMBRE [--ip-publica IP] [--destino CARPETA]

Genera un par nuevo de clave y secreto de la API de LiveKit y, con él, la configuración de
LiveKit y la del servicio de tokens del servidor del grupo.

  --servidor    el nombre o la dirección con que se compila la app (MOLTREX_SERVER_HOST)
  --ip-publica  la dirección que LiveKit anuncia para los medios (si no, la averigua él)
  --destino     la carpeta de los archivos (./servidor-moltrex si no se indica)

Escribe, legibles solo por su dueño: livekit.yaml, servicio.env y livekit-secreto.
TEXTO
}

fallar() {
    echo "configurar-servidor: $*" >&2
    exit 2
}

while (($#)); do
    case "$1" in
        --servidor) servidor="${2:-}"; shift 2 || fallar "falta el valor de --servidor" ;;
        --ip-publica) ip_publica="${2:-}"; shift 2 || fallar "falta el valor de --ip-publica" ;;
        --destino) destino="${2:-}"; shift 2 || fallar "falta el valor de --destino" ;;
        -h | --ayuda)
            uso
            exit 0
            ;;
        *) fallar "opción desconocida: $1 (véase --ayuda)" ;;
    esac
done
[[ -n "$servidor" ]] || fallar "falta --servidor (el nombre o la dirección del servidor del grupo)"
# The name ends up in a URL and in YAML: a host name or an address, nothing else.
[[ "$servidor" =~ ^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$ ]] ||
    fallar "--servidor tiene que ser un nombre de máquina o una dirección IPv4: $servidor"
if [[ -n "$ip_publica" ]]; then
    [[ "$ip_publica" =~ ^[0-9]{1,3}(\.[0-9]{1,3}){3}$ ]] || fallar "--ip-publica no es una dirección IPv4: $ip_publica"
fi

umask 077
mkdir -p "$destino"
for archivo in livekit.yaml servicio.env livekit-secreto; do
    [[ ! -e "$destino/$archivo" ]] || fallar "$destino/$archivo ya existe; no se sustituye un par en uso"
done

# 48 bits for the key's name, 256 bits for the secret, from the kernel's generator.
aleatorio() { head -c "$1" /dev/urandom | od -An -v -tx1 | tr -d ' \n'; }
clave="moltrex-$(aleatorio 6)"
secreto="$(aleatorio 32)"

# The room settings the token service relies on, as the development server has them.
salas="$(awk '/^room:/ { dentro = 1 } dentro && /^[^ #]/ && !/^room:/ { exit }
             dentro && !/^ *#/' \
    "$raiz/config/livekit.yaml")"
[[ -n "$salas" ]] || fallar "no se encontró la sección room: en config/livekit.yaml"

if [[ -n "$ip_publica" ]]; then
    ip_de_medios="  node_ip: ${ip_publica}"
else
    ip_de_medios="  use_external_ip: true"
fi

cat >"$destino/livekit.yaml" <<YAML
# LiveKit del servidor del grupo (generado por scripts/configurar-servidor.sh).
# Señalización y API en el puerto 7880 (TCP); medios en 7882 (UDP) y, si el UDP no pasa, 7881 (TCP).
port: 7880

keys:
  ${clave}: ${secreto}

rtc:
  udp_port: 7882
  tcp_port: 7881
${ip_de_medios}

${salas}

logging:
  level: info
YAML

sed -e "s|^MOLTREX_LIVEKIT_URL=.*|MOLTREX_LIVEKIT_URL=ws://${servidor}:7880|" \
    -e "s|^MOLTREX_LIVEKIT_CLAVE=.*|MOLTREX_LIVEKIT_CLAVE=${clave}|" \
    "$raiz/empaquetado/servicio.env" >"$destino/servicio.env"
printf '%s\n' "$secreto" >"$destino/livekit-secreto"

echo "configurar-servidor: par nuevo ${clave}; archivos en ${destino}:"
echo "  livekit.yaml     → la configuración de LiveKit (livekit-server --config …)"
echo "  servicio.env     → /etc/moltrex-servicio/servicio.env"
echo "  livekit-secreto  → /etc/moltrex-servicio/livekit-secreto"
