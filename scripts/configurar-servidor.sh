#!/usr/bin/env bash
# The configuration of a group's server and its invitations.
#
#   bash scripts/configurar-servidor.sh --servidor NOMBRE [--ip-publica IP] [--destino CARPETA]
#                                       [--instalar [--paquetes CARPETA]] [--reemplazar]
#     A new folder: everything new, a LiveKit API key pair (nothing here is the development pair
#     of config/livekit.yaml), the front's certificate for NOMBRE, the group key; prints the
#     group's invitation.
#     The folder of the same server again: the pair, the certificate, the keys and the invitation
#     stay; what follows from the options (LiveKit's media address, servicio.env, frente.conf) is
#     written again, and the same invitation printed.
#     The folder of another server: made anew if its configuration is not the one installed on
#     this machine (/etc/moltrex-servicio); if it is, refused unless --reemplazar says so (its
#     invitation is the one the group holds).
#     --instalar (as root, on the server): the packages (built here by scripts/instalar.sh
#     --servidor and scripts/paquetes.sh --solo-servidor, or the two .debs of --paquetes), every
#     file in its place, LiveKit, the token service and the front enabled and started, and a check
#     through the front with the group's key; ends with the invitation and "todo listo", or says
#     which step failed and where to look.
#   bash scripts/configurar-servidor.sh --persona ETIQUETA [--destino CARPETA]
#     An invitation for one person, with a key of their own listed under ETIQUETA.
#   bash scripts/configurar-servidor.sh --revocar ETIQUETA [--destino CARPETA]
#     Marks ETIQUETA's key revoked in the keys file ("!ETIQUETA <digest>"): the service refuses it
#     and puts whoever joined with it out of their calls; every other key stays. The label is free
#     for a new --persona.
#
# Every change of the folder holds one lock (flock on CARPETA/claves.cerrojo) from reading it to
# putting the new files in their place (each written beside it first, then renamed), so that runs
# at the same time neither lose a change nor see half a file. A folder is made whole in a
# temporary folder inside it and only then moved in: a run that fails leaves the folder as it was.
#
# Writes into CARPETA (default ./servidor-moltrex), readable by its owner only:
#   livekit.yaml           LiveKit's configuration (signalling on 127.0.0.1:7780, media on the
#                          server's addresses)  → /etc/moltrex-livekit/livekit.yaml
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
#   invitacion             the group's invitation, so that a later run prints and checks it again
set -euo pipefail

raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/invitacion.sh
source "${raiz}/scripts/invitacion.sh"
# Where an installation keeps its files; a test points them at a folder of its own.
configuracion_instalada="${MOLTREX_CONFIGURACION_INSTALADA:-/etc/moltrex-servicio}"
configuracion_livekit="${MOLTREX_CONFIGURACION_LIVEKIT:-/etc/moltrex-livekit}"
readonly configuracion_instalada configuracion_livekit
readonly sitio=/etc/nginx/sites-available/moltrex-servicio
readonly sitio_activo=/etc/nginx/sites-enabled/moltrex-servicio
# The certificate's dates do not decide anything: the app trusts it by its pin.
readonly dias_certificado=3650

servidor=""
ip_publica=""
destino="servidor-moltrex"
persona=""
revocar=""
instalar=""
paquetes=""
reemplazar=""

uso() {
    cat <<'TEXTO'
Uso: bash scripts/configurar-servidor.sh --servidor NOMBRE [--ip-publica IP] [--destino CARPETA]
                                         [--instalar [--paquetes CARPETA]] [--reemplazar]
     bash scripts/configurar-servidor.sh --persona ETIQUETA [--destino CARPETA]
     bash scripts/configurar-servidor.sh --revocar ETIQUETA [--destino CARPETA]

Con --servidor genera todo lo del servidor del grupo: un par nuevo de clave y secreto de la API
de LiveKit, la configuración de LiveKit y la del servicio de tokens, el certificado del frente
TLS para NOMBRE, la clave del grupo y la configuración del frente para nginx. Escribe la
invitación del grupo: una línea «invitación: …» que se reparte a quien deba entrar.

  --servidor    el nombre (voz.ejemplo.org) o la dirección IP con que los demás llegan a la máquina
  --ip-publica  la dirección IPv4 que LiveKit anuncia para los medios; si no se da, la de
                --servidor cuando es una IPv4, y si no, las de las interfaces de la máquina
  --destino     la carpeta de los archivos (./servidor-moltrex si no se indica)
  --instalar    en el propio servidor, como root: instala los paquetes, pone cada archivo en su
                sitio, activa y arranca LiveKit, el servicio de tokens y el frente, y lo comprueba
                todo a través del frente con la clave del grupo
  --paquetes    con --instalar: la carpeta con los dos paquetes ya hechos (moltrex-servicio y
                moltrex-livekit); si no, se compilan aquí
  --reemplazar  rehace la carpeta aunque su configuración sea la instalada (habrá que repartir una
                invitación nueva)

Con el mismo --servidor otra vez, la carpeta conserva el par, el certificado, las claves y la
invitación, y vuelve a escribir lo que sale de las opciones (la dirección de los medios, el frente,
los ajustes del servicio). Con otro --servidor, rehace la carpeta si su configuración no es la
instalada en esta máquina.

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

argumentos_originales=("$@")
while (($#)); do
    case "$1" in
        --servidor | --ip-publica | --destino | --persona | --revocar | --paquetes)
            [[ $# -ge 2 ]] || fallar "falta el valor de $1"
            case "$1" in
                --servidor) servidor="$2" ;;
                --ip-publica) ip_publica="$2" ;;
                --destino) destino="$2" ;;
                --persona) persona="$2" ;;
                --revocar) revocar="$2" ;;
                --paquetes) paquetes="$2" ;;
            esac
            shift 2
            ;;
        --instalar)
            instalar=1
            shift
            ;;
        --reemplazar)
            reemplazar=1
            shift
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

# One change of the folder at a time: held until the script ends.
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
    [[ -z "$instalar$paquetes$reemplazar" ]] || fallar "--persona y --revocar no van con --instalar, --paquetes ni --reemplazar"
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
[[ -z "$paquetes" || -n "$instalar" ]] || fallar "--paquetes va con --instalar"
if [[ -n "$instalar" ]]; then
    [[ "$(id -u)" -eq 0 ]] ||
        fallar "--instalar pone paquetes y archivos del sistema: lánzalo como root (sudo bash scripts/configurar-servidor.sh ${argumentos_originales[*]})"
    if [[ -n "$paquetes" ]]; then
        [[ -d "$paquetes" ]] || fallar "--paquetes: no existe la carpeta ${paquetes}"
        paquetes="$(cd "$paquetes" && pwd)"
        for nombre in moltrex-servicio moltrex-livekit; do
            mapfile -t hay < <(compgen -G "${paquetes}/${nombre}_*_amd64.deb" || true)
            ((${#hay[@]} == 1)) ||
                fallar "--paquetes: en ${paquetes} tiene que haber un solo ${nombre}_<versión>_amd64.deb (hay ${#hay[@]})"
        done
    fi
fi

# The server's files: those a configuration keeps (the pair, the certificate, the keys, the
# front's secret), those written again from the options, and the invitation.
conservados=(livekit-secreto claves certificado.pem clave-certificado.pem frente-secreto servidor servicio.env)
derivados=(livekit.yaml servicio.env frente.conf)
archivos=(livekit.yaml servicio.env livekit-secreto claves certificado.pem clave-certificado.pem frente.conf frente-secreto servidor invitacion)

# Whether the folder's configuration is the one installed on this machine: the front's
# certificate is the group's (its pin is in every invitation).
instalada() {
    local en="${configuracion_instalada}/certificado.pem"
    [[ -e "$en" && -f "${destino}/certificado.pem" ]] || return 1
    [[ -r "$en" ]] ||
        fallar "no se puede leer ${en} para saber si ${destino} es la configuración instalada; lánzalo con sudo"
    cmp -s "$en" "${destino}/certificado.pem"
}

# Another group's configuration installed (a front's certificate that is not this folder's).
otra_instalada() {
    local en="${configuracion_instalada}/certificado.pem"
    [[ -e "$en" ]] || return 1
    [[ -r "$en" ]] || fallar "no se puede leer ${en}; lánzalo con sudo"
    ! { [[ -f "${destino}/certificado.pem" ]] && cmp -s "$en" "${destino}/certificado.pem"; }
}

orden_con() {
    local texto="bash scripts/configurar-servidor.sh --servidor ${servidor}"
    [[ -z "$ip_publica" ]] || texto+=" --ip-publica ${ip_publica}"
    texto+=" --destino ${destino}"
    [[ -z "$instalar" ]] || texto+=" --instalar"
    [[ -z "$paquetes" ]] || texto+=" --paquetes ${paquetes}"
    echo "${texto} $*"
}

[[ ! -e "$destino" || -d "$destino" ]] || fallar "${destino} existe y no es una carpeta"
mkdir -p "$destino"
cerrar_claves

presentes=()
for archivo in "${archivos[@]}"; do
    [[ ! -e "${destino}/${archivo}" ]] || presentes+=("$archivo")
done
faltan=()
for archivo in "${conservados[@]}"; do
    [[ -f "${destino}/${archivo}" ]] || faltan+=("$archivo")
done
anterior=""
if ((${#presentes[@]} == 0)); then
    estado=nueva
elif ((${#faltan[@]} == 0)); then
    anterior="$(cat "${destino}/servidor")"
    if [[ "$anterior" == "$host" ]]; then estado=misma; else estado=otra; fi
else
    estado=incompleta
fi

if [[ "$estado" == otra || "$estado" == incompleta ]] && [[ -z "$reemplazar" ]] && instalada; then
    if [[ "$estado" == otra ]]; then
        que="es la del servidor ${anterior}"
    else
        que="está a medias (faltan ${faltan[*]})"
    fi
    fallar "$(
        cat <<TEXTO
la configuración de ${destino} ${que} y es la instalada en esta máquina (${configuracion_instalada}): su invitación es la que tiene el grupo, y no se sustituye sin más.
  Para seguir con ella, vuelve a lanzarlo con --servidor ${anterior:-<el de siempre>}.
  Para hacer una nueva para ${host} (el grupo necesitará la invitación nueva que se imprima; la anterior deja de valer en cuanto se instale):
    $(orden_con --reemplazar)
  o, en otra carpeta (y conservando esta):
    bash scripts/configurar-servidor.sh --servidor ${servidor} --destino OTRA_CARPETA${instalar:+ --instalar --reemplazar}
No se cambió nada.
TEXTO
    )"
fi
if [[ "$estado" != misma ]]; then estado=nueva; fi
if [[ -n "$instalar" && -z "$reemplazar" ]] && otra_instalada; then
    fallar "$(
        cat <<TEXTO
en esta máquina ya está instalada la configuración de otro grupo (${configuracion_instalada}/certificado.pem no es el de ${destino}); su invitación dejaría de valer.
  Para instalar la de ${destino} de todos modos (reparte luego la invitación que se imprima):
    $(orden_con --reemplazar)
  Para seguir con la instalada, lánzalo con --destino la carpeta de donde salió.
No se cambió nada.
TEXTO
    )"
fi

# What this script itself uses, on a server as minimal as Debian installs it.
if [[ -n "$instalar" ]]; then
    faltan=()
    command -v openssl >/dev/null || faltan+=(openssl)
    command -v curl >/dev/null || faltan+=(curl)
    if ((${#faltan[@]})); then
        echo "configurar-servidor: apt-get install ${faltan[*]} (lo usa este script)…"
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${faltan[@]}" \
            >>"${destino}/instalacion.log" 2>&1 ||
            fallar "apt-get no pudo instalar ${faltan[*]} (mira ${destino}/instalacion.log; ¿faltan las listas de paquetes? sudo apt-get update); no se cambió nada"
    fi
fi

# Everything is made in a folder inside the destination and moved in only once whole.
temporal="$(mktemp -d "${destino}/.nuevo.XXXXXX")"
trap 'rm -rf "$temporal"' EXIT

aleatorio() { head -c "$1" /dev/urandom | od -An -v -tx1 | tr -d ' \n'; }

if [[ "$estado" == misma ]]; then
    clave_api="$(sed -n 's/^MOLTREX_LIVEKIT_CLAVE=//p' "${destino}/servicio.env")"
    secreto="$(head -n 1 "${destino}/livekit-secreto")"
    [[ "$clave_api" =~ ^[A-Za-z0-9_-]+$ && "$secreto" =~ ^[A-Za-z0-9_-]+$ ]] ||
        fallar "${destino}/servicio.env o ${destino}/livekit-secreto no tienen el par de LiveKit; no se cambió nada"
else
    # 48 bits for the key's name, 256 bits for the secret, from the kernel's generator.
    clave_api="moltrex-$(aleatorio 6)"
    secreto="$(aleatorio 32)"
fi

# The room settings the token service relies on, as the development server has them.
salas="$(awk '/^room:/ { dentro = 1 } dentro && /^[^ #]/ && !/^room:/ { exit }
             dentro && !/^ *#/' \
    "$raiz/config/livekit.yaml")"
[[ -n "$salas" ]] || fallar "no se encontró la sección room: en config/livekit.yaml"

# LiveKit never asks a public STUN server for its own address (that needs the internet, and
# LiveKit does not start without an answer): the media go out on the address given, on
# --servidor's when it is an IPv4 address, else on every address of the machine's interfaces.
if [[ -n "$ip_publica" ]]; then
    ip_de_medios="  node_ip: ${ip_publica}"
    medios="en ${ip_publica}"
elif [[ "$host" =~ ^[0-9.]+$ ]]; then
    ip_de_medios="  node_ip: ${host}"
    medios="en ${host}"
else
    ip_de_medios="  # Sin node_ip: LiveKit ofrece las direcciones de las interfaces de la máquina."
    medios="en las direcciones de las interfaces de esta máquina"
fi

cat >"${temporal}/livekit.yaml" <<YAML
# LiveKit del servidor del grupo (generado por scripts/configurar-servidor.sh).
# Señalización y API solo en 127.0.0.1:7780: el frente TLS (nginx) la publica en el 7880.
# Medios en 7882 (UDP) y, si el UDP no pasa, 7881 (TCP), ${medios}.
port: 7780
bind_addresses:
  - 127.0.0.1

keys:
  ${clave_api}: ${secreto}

rtc:
  udp_port: 7882
  tcp_port: 7881
${ip_de_medios}
  # Nada escucha ahí: así LiveKit no da a la app su lista de servidores STUN públicos al entrar
  # (la app no pregunta a nadie de fuera su dirección).
  stun_servers:
    - 127.0.0.1:3478

${salas}

logging:
  level: info
YAML

sed -e "s|^MOLTREX_LIVEKIT_URL=.*|MOLTREX_LIVEKIT_URL=wss://${host}:7880|" \
    -e "s|^MOLTREX_LIVEKIT_CLAVE=.*|MOLTREX_LIVEKIT_CLAVE=${clave_api}|" \
    "$raiz/empaquetado/servicio.env" >"${temporal}/servicio.env"
bash "$raiz/scripts/frente.sh" sitio --escucha '*,[::]' \
    --livekit 127.0.0.1:7780 --servicio 127.0.0.1:7790 \
    --certificado "/etc/moltrex-servicio/certificado.pem" \
    --clave-certificado "/etc/moltrex-servicio/clave-certificado.pem" \
    --secreto-archivo "/etc/moltrex-servicio/frente-secreto" \
    --registros /var/log/nginx >"${temporal}/frente.conf"

if [[ "$estado" == nueva ]]; then
    printf '%s\n' "$secreto" >"${temporal}/livekit-secreto"
    invitacion_certificado "$host" "$dias_certificado" "${temporal}/certificado.pem" "${temporal}/clave-certificado.pem" ||
        fallar "openssl no pudo hacer el certificado"
    chmod 600 "${temporal}/certificado.pem"
    clave="$(invitacion_clave)"
    printf '# Claves del grupo: una por línea, <etiqueta> <sha256 de la clave>.\ngrupo %s\n' \
        "$(invitacion_resumen "$clave")" >"${temporal}/claves"
    printf '%s\n' "$host" >"${temporal}/servidor"
    printf 'proxy_set_header X-Moltrex-Frente %s;\n' "$(invitacion_clave)" >"${temporal}/frente-secreto"
    codigo="$(invitacion_codigo "$host" "${temporal}/certificado.pem" "$clave")" ||
        fallar "no se pudo hacer la invitación"
    printf '%s\n' "$codigo" >"${temporal}/invitacion"
    nuevos=("${archivos[@]}")
else
    codigo=""
    if [[ -f "${destino}/invitacion" ]]; then
        codigo="$(head -n 1 "${destino}/invitacion")"
        # The invitation kept has to be this folder's: its host, its certificate's pin, a key of
        # the keys file still in force.
        IFS=/ read -r prefijo suyo pin clave resto <<<"$codigo"
        [[ "$prefijo" == moltrex1 && "$suyo" == "$host" && -z "${resto:-}" &&
            "$pin" == "$(invitacion_pin "${destino}/certificado.pem")" ]] ||
            fallar "${destino}/invitacion no es la invitación de esta carpeta (otro servidor u otro certificado); no se cambió nada. Si la carpeta no está instalada, muévela a otro sitio y vuelve a lanzarlo; si lo está, usa --reemplazar y reparte la invitación nueva."
        resumen="$(invitacion_resumen "$clave")"
        awk -v r="$resumen" '!/^[ \t]*(#|!|$)/ && $2 == r { hay = 1 } END { exit !hay }' "$claves" ||
            fallar "la clave de ${destino}/invitacion ya no está en ${claves} (revocada); no se cambió nada. Las invitaciones por persona siguen valiendo; para una del grupo nueva: $(orden_con --reemplazar)"
    fi
    nuevos=("${derivados[@]}")
fi

for archivo in "${nuevos[@]}"; do chmod 600 "${temporal}/${archivo}"; done
# The kept invitation last, so that a folder with one is a whole folder.
for archivo in "${nuevos[@]}"; do
    [[ "$archivo" == invitacion ]] || mv -f "${temporal}/${archivo}" "${destino}/${archivo}"
done
[[ ! -e "${temporal}/invitacion" ]] || mv -f "${temporal}/invitacion" "${destino}/invitacion"
rm -rf "$temporal"
trap - EXIT

if [[ "$estado" == nueva ]]; then
    echo "configurar-servidor: par nuevo ${clave_api}; archivos en ${destino}:"
else
    echo "configurar-servidor: la misma configuración de ${host} (el par ${clave_api}, el certificado, las claves y la invitación siguen); reescritos livekit.yaml, servicio.env y frente.conf en ${destino}:"
fi
echo "  livekit.yaml           → ${configuracion_livekit}/livekit.yaml (root, 0600; lo lee moltrex-livekit.service)"
echo "  servicio.env           → ${configuracion_instalada}/servicio.env"
echo "  livekit-secreto        → ${configuracion_instalada}/livekit-secreto"
echo "  claves                 → ${configuracion_instalada}/claves"
echo "  certificado.pem        → ${configuracion_instalada}/certificado.pem"
echo "  clave-certificado.pem  → ${configuracion_instalada}/clave-certificado.pem"
echo "  frente-secreto         → ${configuracion_instalada}/frente-secreto"
echo "  frente.conf            → el frente para nginx (el paquete lo instala como ${sitio})"
echo "  invitacion             → la invitación del grupo, solo para ti (no se instala)"

imprimir_invitacion() {
    if [[ -n "$codigo" ]]; then
        echo "Reparte esta línea a quien deba entrar en el grupo (quien la tenga, entra):"
        echo "invitación: ${codigo}"
    else
        echo "configurar-servidor: ${destino} es de una versión anterior que no guardaba la invitación: la que repartiste sigue valiendo."
    fi
}

if [[ -z "$instalar" ]]; then
    echo "Para instalarlo todo en esta máquina: sudo $(orden_con --instalar) (o los pasos a mano del README)."
    imprimir_invitacion
    exit 0
fi

# ---------------------------------------------------------------- --instalar

registro="${destino}/instalacion.log"
: >>"$registro"
chmod 600 "$registro"
paso() { echo "configurar-servidor: ${*}…"; }
# The step that failed, what to look at, and that the invitation waits until it passes.
fallo() {
    echo "configurar-servidor: falló: $1" >&2
    shift
    local linea
    for linea in "$@"; do echo "  $linea" >&2; done
    echo "  La invitación está en ${destino}/invitacion: no la repartas hasta que esto pase; al volver a lanzar la misma orden, se instala y se comprueba otra vez." >&2
    exit 1
}
# A command of the installation, its output in the log; the folder's lock stays here (a daemon
# that a command starts must not hold it).
en_registro() { "$@" >>"$registro" 2>&1 8>&-; }

if [[ -z "$paquetes" ]]; then
    paso "lo que necesita la compilación del servidor (scripts/instalar.sh --servidor)"
    en_registro bash "$raiz/scripts/instalar.sh" --servidor ||
        fallo "scripts/instalar.sh --servidor no pudo instalar lo necesario para compilar" "Mira ${registro}."
    paso "los paquetes moltrex-servicio y moltrex-livekit (scripts/paquetes.sh --solo-servidor)"
    en_registro bash "$raiz/scripts/paquetes.sh" --solo-servidor ||
        fallo "scripts/paquetes.sh --solo-servidor no pudo hacer los paquetes" "Mira ${registro}."
    paquetes="$raiz/build/paquete/paquetes"
fi
debs=()
for nombre in moltrex-servicio moltrex-livekit; do
    mapfile -t hay < <(compgen -G "${paquetes}/${nombre}_*_amd64.deb" || true)
    ((${#hay[@]} == 1)) || fallo "no hay un solo ${nombre}_<versión>_amd64.deb en ${paquetes} (hay ${#hay[@]})" "Mira ${registro}."
    debs+=("${hay[0]}")
done

paso "apt-get install ${debs[*]}"
DEBIAN_FRONTEND=noninteractive en_registro apt-get install -y --no-install-recommends "${debs[@]}" ||
    fallo "apt-get no pudo instalar los paquetes" "Mira ${registro} (¿faltan las listas de paquetes? sudo apt-get update)."

paso "los archivos del grupo en ${configuracion_instalada} y ${configuracion_livekit} (root, 0600)"
{
    install -d -o root -g root -m 755 "$configuracion_instalada" "$configuracion_livekit" &&
        for archivo in servicio.env livekit-secreto claves certificado.pem clave-certificado.pem frente-secreto; do
            install -o root -g root -m 600 "${destino}/${archivo}" "${configuracion_instalada}/${archivo}" || exit 1
        done &&
        install -o root -g root -m 600 "${destino}/livekit.yaml" "${configuracion_livekit}/livekit.yaml"
} 2>>"$registro" || fallo "no se pudieron copiar los archivos del grupo" "Mira ${registro}."

paso "el frente (${sitio_activo})"
[[ -f "$sitio" ]] || fallo "falta ${sitio}, que trae el paquete moltrex-servicio" "Mira ${registro}."
ln -sfn "$sitio" "$sitio_activo"
en_registro nginx -t || fallo "nginx -t no acepta la configuración" "Mira ${registro} (lo que dice nginx -t)."

paso "systemctl enable y (re)start de moltrex-livekit y moltrex-servicio, y de nginx"
for unidad in moltrex-livekit moltrex-servicio; do
    en_registro systemctl enable "$unidad" && en_registro systemctl restart "$unidad" ||
        fallo "${unidad} no arrancó" "Mira ${registro} y journalctl -u ${unidad} -n 50."
done
en_registro systemctl enable nginx && en_registro systemctl reload-or-restart nginx ||
    fallo "nginx no arrancó o no recargó su configuración" "Mira ${registro}, journalctl -u nginx -n 50 y /var/log/nginx/error.log."

# ---------------------------------------------------------------- the check, as a member's app

# Whether this machine has the address (from the kernel's tables: a minimal system has no ip).
direccion_propia() {
    if [[ "$1" == *:* ]]; then
        local completa
        completa="$(invitacion_ipv6 "$1" | tr -d '[]')"
        awk '{ print $1 }' /proc/net/if_inet6 2>/dev/null | while read -r hex; do
            invitacion_ipv6 "$(sed 's/.\{4\}/&:/g; s/:$//' <<<"$hex")" | tr -d '[]'
        done | grep -qxF -- "$completa"
    else
        awk '/\/32 host LOCAL/ { print previa } { previa = $2 }' /proc/net/fib_trie 2>/dev/null | grep -qxF -- "$1"
    fi
}

paso "la comprobación a través del frente, con la clave del grupo"
[[ -n "$codigo" ]] ||
    fallo "no se puede comprobar con la clave del grupo: ${destino} no guarda la invitación (versión anterior)" \
        "Prueba la invitación que repartiste en la app, o haz una nueva con $(orden_con --reemplazar)."
IFS=/ read -r _ _ pin clave <<<"$codigo"
pin_base64="$(invitacion_pin_base64 "${destino}/certificado.pem")"
# An address of this machine is reached as it is; a name (which may not resolve here) or an
# address this machine does not have (one behind NAT) through the machine's own loopback, with
# the name or address still the one the certificate is checked against.
nombre_sin_corchetes="${host#[}"
nombre_sin_corchetes="${nombre_sin_corchetes%]}"
llegar=()
if [[ "$host" =~ ^[0-9.]+$ || "$host" == \[* ]] && direccion_propia "$nombre_sin_corchetes"; then
    por="${host}"
else
    llegar=(--connect-to "${host}:7890:127.0.0.1:7890" --connect-to "${host}:7880:127.0.0.1:7880")
    por="127.0.0.1, como ${host}"
fi
# curl pinned to the group's certificate; every secret (the key's header, the token's URL) goes
# in its configuration on standard input, never in its arguments.
pedir() {
    curl --silent --show-error --max-time 10 --cacert "${destino}/certificado.pem" \
        --pinnedpubkey "sha256//${pin_base64}" "${llegar[@]}" -K - "$@"
}

respuesta=""
for ((intento = 0; intento < 60; intento++)); do
    if respuesta="$(printf 'url = "https://%s:7890/sesiones"\nheader = "Authorization: Bearer %s"\nwrite-out = "\\n%%{http_code}"\n' \
        "$host" "$clave" | pedir 2>>"$registro")" && [[ "${respuesta##*$'\n'}" == 200 ]]; then
        break
    fi
    sleep 0.5
done
[[ "${respuesta##*$'\n'}" == 200 && "${respuesta%$'\n'*}" == \[* ]] ||
    fallo "el servicio de tokens no da la lista de canales a través del frente (https://${host}:7890/sesiones por ${por}; respuesta: ${respuesta##*$'\n'})" \
        "Mira journalctl -u moltrex-servicio -n 50, journalctl -u nginx -n 50 y ${registro}."

respuesta="$(printf 'url = "https://%s:7890/token?nombre=Comprobaci%%C3%%B3n"\nheader = "Authorization: Bearer %s"\nheader = "Origin: moltrex://localhost"\nwrite-out = "\\n%%{http_code}"\n' \
    "$host" "$clave" | pedir 2>>"$registro")" || true
cuerpo="${respuesta%$'\n'*}"
token="$(sed -n 's/.*"token":"\([A-Za-z0-9._-]*\)".*/\1/p' <<<"$cuerpo")"
url="$(sed -n 's/.*"url":"\([^"]*\)".*/\1/p' <<<"$cuerpo")"
[[ "${respuesta##*$'\n'}" == 200 && -n "$token" ]] ||
    fallo "el servicio de tokens no da un token a través del frente (respuesta: ${respuesta##*$'\n'} ${cuerpo:0:200})" \
        "Mira journalctl -u moltrex-servicio -n 50 (¿llega a LiveKit en 127.0.0.1:7780?)."
[[ "$url" == "wss://${host}:7880" ]] ||
    fallo "el servicio da la dirección de LiveKit ${url}, no wss://${host}:7880" "Mira ${configuracion_instalada}/servicio.env (MOLTREX_LIVEKIT_URL)."

respuesta=""
for ((intento = 0; intento < 60; intento++)); do
    if respuesta="$(printf 'url = "https://%s:7880/rtc/validate?access_token=%s"\nwrite-out = "\\n%%{http_code}"\n' \
        "$host" "$token" | pedir 2>>"$registro")" && [[ "${respuesta##*$'\n'}" == 200 ]]; then
        break
    fi
    sleep 0.5
done
[[ "${respuesta##*$'\n'}" == 200 ]] ||
    fallo "LiveKit no acepta el token a través del frente (https://${host}:7880/rtc/validate; respuesta: ${respuesta##*$'\n'})" \
        "Mira journalctl -u moltrex-livekit -n 50 y ${configuracion_livekit}/livekit.yaml (el par ha de ser el de ${configuracion_instalada}/servicio.env)."

echo "configurar-servidor: comprobado a través del frente (por ${por}): la lista de canales y un token con la clave del grupo, y LiveKit acepta el token."
echo "configurar-servidor: abre en el cortafuegos 7880/tcp, 7890/tcp, 7881/tcp y 7882/udp."
imprimir_invitacion
echo "configurar-servidor: todo listo"
