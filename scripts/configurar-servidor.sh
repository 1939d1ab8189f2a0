#!/usr/bin/env bash
# The configuration of a group's server and its invitations.
#
#   bash scripts/configurar-servidor.sh --servidor NOMBRE [--ip-publica IP] [--destino CARPETA]
#     Everything new: a LiveKit API key pair (nothing here is the development pair of
#     config/livekit.yaml), the front's certificate for NOMBRE, the group key; prints the group's
#     invitation. A folder that already holds any of these files is left alone.
#   bash scripts/configurar-servidor.sh --persona ETIQUETA [--destino CARPETA]
#     An invitation for one person, with a key of their own listed under ETIQUETA.
#   bash scripts/configurar-servidor.sh --revocar ETIQUETA [--destino CARPETA]
#     Marks ETIQUETA's key revoked in the keys file ("!ETIQUETA <digest>"): the service refuses it
#     and puts whoever joined with it out of their calls; every other key stays. The label is free
#     for a new --persona.
#
# Every change of the keys file holds one lock (flock on CARPETA/claves.cerrojo) from reading the
# file to putting the new one in its place (a unique file beside it, then renamed), so that runs
# at the same time neither lose a change nor see half a file.
#
# Writes into CARPETA (default ./servidor-moltrex), readable by its owner only:
#   livekit.yaml           LiveKit's configuration (signalling on 127.0.0.1:7780, media public)
#   servicio.env           the token service's settings     → /etc/moltrex-servicio/servicio.env
#   livekit-secreto        the API secret alone             → /etc/moltrex-servicio/livekit-secreto
#   claves                 the keys file (label and digest) → /etc/moltrex-servicio/claves
#   certificado.pem        the front's certificate          → /etc/moltrex-servicio/certificado.pem
#   clave-certificado.pem  and its private key              → /etc/moltrex-servicio/clave-certificado.pem
#   frente.conf            the front for the system's nginx (the package installs the same as
#                          /etc/nginx/sites-available/moltrex-servicio)
#   frente-secreto         what the front shows the service (X-Moltrex-Frente), included by the
#                          front and read by the service → /etc/moltrex-servicio/frente-secreto
#                          (the package makes one of its own if there is none)
#   servidor               the server's address as the invitations carry it
set -euo pipefail

raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/invitacion.sh
source "${raiz}/scripts/invitacion.sh"
readonly configuracion_instalada=/etc/moltrex-servicio
# The certificate's dates do not decide anything: the app trusts it by its pin.
readonly dias_certificado=3650

servidor=""
ip_publica=""
destino="servidor-moltrex"
persona=""
revocar=""

uso() {
    cat <<'TEXTO'
Uso: bash scripts/configurar-servidor.sh --servidor NOMBRE [--ip-publica IP] [--destino CARPETA]
     bash scripts/configurar-servidor.sh --persona ETIQUETA [--destino CARPETA]
     bash scripts/configurar-servidor.sh --revocar ETIQUETA [--destino CARPETA]

Con --servidor genera todo lo del servidor del grupo: un par nuevo de clave y secreto de la API
de LiveKit, la configuración de LiveKit y la del servicio de tokens, el certificado del frente
TLS para NOMBRE, la clave del grupo y la configuración del frente para nginx. Escribe la
invitación del grupo: una línea «invitación: …» que se reparte a quien deba entrar.

  --servidor    el nombre (voz.ejemplo.org) o la dirección IP con que los demás llegan a la máquina
  --ip-publica  la dirección que LiveKit anuncia para los medios (si no, la averigua él)
  --destino     la carpeta de los archivos (./servidor-moltrex si no se indica); si ya tiene
                alguno de ellos, no se toca nada

En una carpeta ya configurada:
  --persona ETIQUETA  una invitación para una sola persona, con una clave propia que se anota con
                      esa etiqueta (letras, cifras, «.», «_» o «-»; hasta 64)
  --revocar ETIQUETA  revoca la clave de esa etiqueta: el servicio la rechaza y saca de las
                      llamadas a quien entró con ella; las demás siguen valiendo

Tras --persona o --revocar, copia «claves» a /etc/moltrex-servicio/claves y reinicia el servicio
(sudo systemctl restart moltrex-servicio).

Todos los archivos quedan legibles solo por su dueño.
TEXTO
}

fallar() {
    echo "configurar-servidor: $*" >&2
    exit 2
}

while (($#)); do
    case "$1" in
        --servidor | --ip-publica | --destino | --persona | --revocar)
            [[ $# -ge 2 ]] || fallar "falta el valor de $1"
            case "$1" in
                --servidor) servidor="$2" ;;
                --ip-publica) ip_publica="$2" ;;
                --destino) destino="$2" ;;
                --persona) persona="$2" ;;
                --revocar) revocar="$2" ;;
            esac
            shift 2
            ;;
        -h | --ayuda)
            uso
            exit 0
            ;;
        *) fallar "opción desconocida: $1 (véase --ayuda)" ;;
    esac
done

umask 077
claves="${destino}/claves"

etiqueta_valida() {
    [[ "$1" =~ ^[A-Za-z0-9._-]{1,64}$ ]] ||
        fallar "la etiqueta tiene que ser de 1 a 64 letras, cifras, «.», «_» o «-»: $1"
}

# The labels of the keys in force, one a line (a revoked key's line starts with "!").
etiquetas() { awk '!/^[ \t]*(#|!|$)/ { print $1 }' "$claves"; }

# One change of the keys file at a time: held until the script ends.
cerrar_claves() {
    exec 8>"${destino}/claves.cerrojo"
    flock 8
}

# The keys file rewritten through a new file of its own beside it, so that a reader never sees
# half of it and two runs never write the same temporary file.
reescribir_claves() {
    local nuevo
    nuevo="$(mktemp "${claves}.XXXXXX")"
    if ! cat >"$nuevo"; then
        rm -f "$nuevo"
        fallar "no se pudo escribir ${claves}"
    fi
    chmod 600 "$nuevo"
    mv "$nuevo" "$claves"
}

aviso_de_instalacion() {
    echo "configurar-servidor: copia ${claves} a ${configuracion_instalada}/claves y reinicia el servicio:"
    echo "  sudo install -m 600 ${claves} ${configuracion_instalada}/claves && sudo systemctl restart moltrex-servicio"
}

if [[ -n "$persona" || -n "$revocar" ]]; then
    [[ -z "$servidor" && -z "$ip_publica" ]] || fallar "--persona y --revocar no van con --servidor ni --ip-publica"
    [[ -z "$persona" || -z "$revocar" ]] || fallar "--persona y --revocar van por separado"
    for archivo in claves certificado.pem servidor; do
        [[ -f "${destino}/${archivo}" ]] ||
            fallar "${destino} no es la carpeta de un servidor configurado (falta ${archivo}); véase --ayuda"
    done
    cerrar_claves
    if [[ -n "$persona" ]]; then
        etiqueta_valida "$persona"
        if etiquetas | grep -qxF -- "$persona"; then
            fallar "ya hay una clave con la etiqueta «${persona}»; elige otra o revócala antes"
        fi
        host="$(cat "${destino}/servidor")"
        clave="$(invitacion_clave)"
        codigo="$(invitacion_codigo "$host" "${destino}/certificado.pem" "$clave")" ||
            fallar "no se pudo hacer la invitación"
        { cat "$claves" && printf '%s %s\n' "$persona" "$(invitacion_resumen "$clave")"; } | reescribir_claves
        echo "configurar-servidor: clave nueva para «${persona}»."
        aviso_de_instalacion
        echo "invitación: ${codigo}"
    else
        etiqueta_valida "$revocar"
        etiquetas | grep -qxF -- "$revocar" || fallar "no hay ninguna clave con la etiqueta «${revocar}»; no se cambió nada"
        # Labels compare as text: awk would take "1", "01" and "1e0" for one number.
        awk -v etiqueta="$revocar" '
            !/^[ \t]*(#|!|$)/ && ($1 "") == (etiqueta "") { sub(/^[ \t]*/, "!"); print; next }
            { print }' "$claves" | reescribir_claves
        echo "configurar-servidor: revocada la clave de «${revocar}»; las demás siguen valiendo."
        aviso_de_instalacion
    fi
    exit 0
fi

[[ -n "$servidor" ]] || fallar "falta --servidor (el nombre o la dirección del servidor del grupo)"
host="$(invitacion_host "$servidor")" ||
    fallar "--servidor tiene que ser un nombre de máquina (voz.ejemplo.org) o una dirección IP: $servidor"
if [[ -n "$ip_publica" ]]; then
    [[ "$(invitacion_host "$ip_publica" 2>/dev/null)" == "$ip_publica" && "$ip_publica" =~ ^[0-9.]+$ ]] ||
        fallar "--ip-publica no es una dirección IPv4: $ip_publica"
fi

archivos=(livekit.yaml servicio.env livekit-secreto claves certificado.pem clave-certificado.pem frente.conf frente-secreto servidor)
for archivo in "${archivos[@]}"; do
    [[ ! -e "${destino}/${archivo}" ]] || fallar "${destino}/${archivo} ya existe; no se sustituye un par en uso"
done
mkdir -p "$destino"
cerrar_claves
# Whatever goes wrong from here on leaves no half configuration behind.
hecho=""
trap '[[ -n "$hecho" ]] || for archivo in "${archivos[@]}"; do rm -f "${destino}/${archivo}"; done' EXIT

# 48 bits for the key's name, 256 bits for the secret, from the kernel's generator.
aleatorio() { head -c "$1" /dev/urandom | od -An -v -tx1 | tr -d ' \n'; }
clave_api="moltrex-$(aleatorio 6)"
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

cat >"${destino}/livekit.yaml" <<YAML
# LiveKit del servidor del grupo (generado por scripts/configurar-servidor.sh).
# Señalización y API solo en 127.0.0.1:7780: el frente TLS (nginx) la publica en el 7880.
# Medios en 7882 (UDP) y, si el UDP no pasa, 7881 (TCP), en todas las direcciones.
port: 7780
bind_addresses:
  - 127.0.0.1

keys:
  ${clave_api}: ${secreto}

rtc:
  udp_port: 7882
  tcp_port: 7881
${ip_de_medios}

${salas}

logging:
  level: info
YAML

sed -e "s|^MOLTREX_LIVEKIT_URL=.*|MOLTREX_LIVEKIT_URL=wss://${host}:7880|" \
    -e "s|^MOLTREX_LIVEKIT_CLAVE=.*|MOLTREX_LIVEKIT_CLAVE=${clave_api}|" \
    "$raiz/empaquetado/servicio.env" >"${destino}/servicio.env"
printf '%s\n' "$secreto" >"${destino}/livekit-secreto"

invitacion_certificado "$host" "$dias_certificado" "${destino}/certificado.pem" "${destino}/clave-certificado.pem" ||
    fallar "openssl no pudo hacer el certificado"
chmod 600 "${destino}/certificado.pem"
clave="$(invitacion_clave)"
printf '# Claves del grupo: una por línea, <etiqueta> <sha256 de la clave>.\ngrupo %s\n' \
    "$(invitacion_resumen "$clave")" >"$claves"
printf '%s\n' "$host" >"${destino}/servidor"
printf 'proxy_set_header X-Moltrex-Frente %s;\n' "$(invitacion_clave)" >"${destino}/frente-secreto"
bash "$raiz/scripts/frente.sh" sitio --escucha '*,[::]' \
    --livekit 127.0.0.1:7780 --servicio 127.0.0.1:7790 \
    --certificado "${configuracion_instalada}/certificado.pem" \
    --clave-certificado "${configuracion_instalada}/clave-certificado.pem" \
    --secreto-archivo "${configuracion_instalada}/frente-secreto" \
    --registros /var/log/nginx >"${destino}/frente.conf"
codigo="$(invitacion_codigo "$host" "${destino}/certificado.pem" "$clave")"
hecho=1

echo "configurar-servidor: par nuevo ${clave_api}; archivos en ${destino}:"
echo "  livekit.yaml           → la configuración de LiveKit (livekit-server --config …)"
echo "  servicio.env           → ${configuracion_instalada}/servicio.env"
echo "  livekit-secreto        → ${configuracion_instalada}/livekit-secreto"
echo "  claves                 → ${configuracion_instalada}/claves"
echo "  certificado.pem        → ${configuracion_instalada}/certificado.pem"
echo "  clave-certificado.pem  → ${configuracion_instalada}/clave-certificado.pem"
echo "  frente.conf            → el frente para nginx (el paquete lo instala como /etc/nginx/sites-available/moltrex-servicio)"
echo "  frente-secreto         → ${configuracion_instalada}/frente-secreto (el paquete hace uno propio si no lo hay)"
echo "Reparte esta línea a quien deba entrar en el grupo (quien la tenga, entra):"
echo "invitación: ${codigo}"
