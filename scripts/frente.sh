#!/usr/bin/env bash
# Renders the TLS front (config/frente.conf.in) for one place:
#
#   bash scripts/frente.sh sitio  OPCIONES   the text for nginx's http context (a file of
#                                            /etc/nginx/sites-available or conf.d), on stdout
#   bash scripts/frente.sh propio OPCIONES --dir CARPETA
#                                            CARPETA/nginx.conf: a whole nginx of its own, run in
#                                            the foreground by whoever starts it as
#                                            nginx -p CARPETA -e CARPETA/errores.log -c CARPETA/nginx.conf
# OPCIONES:
#   --escucha A[,B]            addresses to listen on (an IPv4 address, [IPv6], or * for all)
#   --livekit HOST:PUERTO      LiveKit's signalling (loopback)
#   --servicio HOST:PUERTO     the token service (loopback)
#   --certificado ARCHIVO      the front's certificate (PEM) ...
#   --clave-certificado ARCHIVO  ... and its private key
#   --registros CARPETA        where the token service's access log goes (propio: CARPETA)
#   --puerto-livekit N         public port of LiveKit's side (7880)
#   --puerto-servicio N        public port of the token service's side (7890)
#   --peticiones N             token-service requests per second and client address (30)
#   --origenes A[,B]           the origins whose pages may read the front's own refusals: the
#                              token service's list (MOLTREX_ORIGENES), by default its own
#                              default, moltrex://localhost
#   --secreto-archivo ARCHIVO  the secret the front shows the token service (a file of one line,
#                              "proxy_set_header X-Moltrex-Frente <secreto>;", that nginx includes
#                              and the service reads with --frente-secreto-archivo); without it the
#                              service believes no X-Real-IP from this front
#
# Every log the front writes is readable by its owner and group only (0640): propio makes them
# before nginx opens them (nginx would make them 0644).
set -euo pipefail

raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
plantilla="${raiz}/config/frente.conf.in"

fallar() {
    echo "frente: $*" >&2
    exit 2
}

modo="${1:-}"
[[ "$modo" == sitio || "$modo" == propio ]] || fallar "uso: frente.sh sitio|propio [opciones] (véase la cabecera del script)"
shift
escucha="" livekit="" servicio="" certificado="" clave_certificado="" registros="" dir="" secreto=""
origenes="moltrex://localhost"
puerto_livekit=7880 puerto_servicio=7890 peticiones=30
while (($#)); do
    [[ $# -ge 2 ]] || fallar "falta el valor de $1"
    case "$1" in
        --escucha) escucha="$2" ;;
        --livekit) livekit="$2" ;;
        --servicio) servicio="$2" ;;
        --certificado) certificado="$2" ;;
        --clave-certificado) clave_certificado="$2" ;;
        --registros) registros="$2" ;;
        --dir) dir="$2" ;;
        --puerto-livekit) puerto_livekit="$2" ;;
        --puerto-servicio) puerto_servicio="$2" ;;
        --peticiones) peticiones="$2" ;;
        --secreto-archivo) secreto="$2" ;;
        --origenes) origenes="$2" ;;
        *) fallar "opción desconocida: $1" ;;
    esac
    shift 2
done
if [[ "$modo" == propio ]]; then
    [[ -n "$dir" ]] || fallar "falta --dir"
    dir="$(mkdir -p "$dir" && cd "$dir" && pwd)"
    registros="${registros:-$dir}"
fi
for par in "escucha:$escucha" "livekit:$livekit" "servicio:$servicio" "certificado:$certificado" \
    "clave-certificado:$clave_certificado" "registros:$registros"; do
    [[ -n "${par#*:}" ]] || fallar "falta --${par%%:*}"
done
# Everything below lands in nginx's configuration: nothing that could end a directive.
for valor in "$escucha" "$livekit" "$servicio" "$certificado" "$clave_certificado" "$registros" "$dir" "$secreto"; do
    [[ "$valor" =~ ^[][A-Za-z0-9_./:,*+-]*$ ]] || fallar "valor no admitido: $valor"
done
if [[ -n "$secreto" ]]; then
    [[ "$secreto" == /* ]] || fallar "--secreto-archivo tiene que ser una ruta absoluta: $secreto"
    linea_secreto="include ${secreto};"
else
    linea_secreto="# (sin secreto del frente: el servicio no cree el X-Real-IP de este frente)"
fi
# Each origin as a browser writes it (scheme://host[:port], no path), so that it is a plain key of
# nginx's map and nothing else.
IFS=, read -ra lista_origenes <<<"$origenes"
((${#lista_origenes[@]})) || fallar "falta --origenes"
for origen in "${lista_origenes[@]}"; do
    [[ "$origen" =~ ^[a-z][a-z0-9+.-]*://([a-z0-9.-]+|\[[0-9a-f:.]+\])(:[1-9][0-9]{0,4})?$ ]] ||
        fallar "no es un origen (esquema://host[:puerto], en minúsculas): $origen"
done
for numero in "$puerto_livekit" "$puerto_servicio" "$peticiones"; do
    [[ "$numero" =~ ^[1-9][0-9]{0,4}$ ]] || fallar "no es un número: $numero"
done

# The template with its values, each @ESCUCHA@ line once per address, each @ORIGEN@ line once per
# origin and @COMUN@ replaced by the block between "#> comun" and "#< comun".
sitio() {
    awk -v escucha="$escucha" -v livekit="$livekit" -v servicio="$servicio" \
        -v certificado="$certificado" -v clave="$clave_certificado" -v registros="$registros" \
        -v plivekit="$puerto_livekit" -v pservicio="$puerto_servicio" -v peticiones="$peticiones" \
        -v secreto="$linea_secreto" -v origenes="$origenes" '
        function valores(linea) {
            gsub(/@LIVEKIT@/, livekit, linea)
            gsub(/@SERVICIO@/, servicio, linea)
            gsub(/@CERTIFICADO@/, certificado, linea)
            gsub(/@CLAVE_CERTIFICADO@/, clave, linea)
            gsub(/@REGISTROS@/, registros, linea)
            gsub(/@PUERTO_LIVEKIT@/, plivekit, linea)
            gsub(/@PUERTO_SERVICIO@/, pservicio, linea)
            gsub(/@PETICIONES_POR_SEGUNDO@/, peticiones, linea)
            gsub(/@SECRETO_FRENTE@/, secreto, linea)
            return linea
        }
        /^#> comun/ { dentro = 1; next }
        /^#< comun/ { dentro = 0; next }
        dentro { comun[++n] = $0; next }
        /^[ \t]*@COMUN@[ \t]*$/ {
            sangria = $0; sub(/@COMUN@.*/, "", sangria)
            for (i = 1; i <= n; i++) print (comun[i] == "" ? "" : sangria valores(comun[i]))
            next
        }
        /@ORIGEN@/ {
            k = split(origenes, lista, ",")
            for (i = 1; i <= k; i++) { linea = $0; gsub(/@ORIGEN@/, lista[i], linea); print valores(linea) }
            next
        }
        /@ESCUCHA@/ {
            k = split(escucha, direcciones, ",")
            for (i = 1; i <= k; i++) { linea = $0; gsub(/@ESCUCHA@/, direcciones[i], linea); print valores(linea) }
            next
        }
        { print valores($0) }' "$plantilla"
}

texto="$(sitio)"
if grep -v '^[[:space:]]*#' <<<"$texto" | grep -q '@[A-Z_]*@'; then
    fallar "quedan marcas sin valor en la plantilla: $(grep -o '@[A-Z_]*@' <<<"$texto" | sort -u | tr '\n' ' ')"
fi

if [[ "$modo" == sitio ]]; then
    printf '%s\n' "$texto"
    exit 0
fi

# An nginx of its own: in the foreground (whoever starts it keeps its pid), every file it writes
# under the folder. Started as root, its workers run as nobody, as the system's do as www-data.
usuario=""
if [[ "$(id -u)" -eq 0 ]]; then usuario="user nobody nogroup;"; fi
umask 077
{
    cat <<CONF
# Rendered by scripts/frente.sh from config/frente.conf.in.
daemon off;
master_process on;
worker_processes 1;
${usuario}
pid ${dir}/nginx.pid;
error_log ${dir}/errores.log warn;

events {
    worker_connections 1024;
}

http {
    default_type application/octet-stream;
    client_body_temp_path ${dir}/temporal/cuerpos;
    proxy_temp_path ${dir}/temporal/proxy;
    fastcgi_temp_path ${dir}/temporal/fastcgi;
    uwsgi_temp_path ${dir}/temporal/uwsgi;
    scgi_temp_path ${dir}/temporal/scgi;

CONF
    sed 's/^/    /; s/^    $//' <<<"$texto"
    echo "}"
} >"${dir}/nginx.conf"
mkdir -p "${dir}/temporal"
if [[ -n "$usuario" ]]; then chown nobody:nogroup "${dir}/temporal"; fi
# nginx opens its logs as they are, making those that are missing 0644: made here first.
for registro in "${dir}/errores.log" "${registros}/moltrex-servicio.log"; do
    [[ -e "$registro" ]] || : >"$registro"
    chmod 640 "$registro"
done
