#!/usr/bin/env bash
# The local stack on loopback, laid out as a group's server is: LiveKit and the token service
# listen on loopback ports of their own, and the TLS front (nginx, config/frente.conf.in) takes
# the ports the app talks to.
#   scripts/pila.sh start    starts what is not running yet and waits until it answers through
#                            the front; prints the stack's invitation (invitación: <código>)
#   scripts/pila.sh stop     ends whatever of it runs (SIGTERM, then waits)
#   scripts/pila.sh status   says what runs; exit 0 only when all of it does
#
#   node 1  front 127.0.0.1:7880 (wss/https → LiveKit 127.0.0.1:7780)
#                 127.0.0.1:7890 (https → token service 127.0.0.1:7790)
#           media UDP 7882
#
#   scripts/pila.sh start --dos-nodos
#     LiveKit's distributed mode, as two machines on loopback sharing one Redis (127.0.0.1:7379):
#       node 1  as above, media UDP 7882 and TCP 7884
#       node 2  127.0.0.3: front 7880/7890 → LiveKit 127.0.0.3:7780, service 127.0.0.3:7790;
#               media UDP 7886 and TCP 7887
#     Same API pair, room settings and group key on both; each front has its certificate and each
#     service talks to its own node. stop and status see the mode that runs.
#
# A start that finds the front of node 1 stopped makes a new group key (label "grupo" in the
# keys file, which both services read) and a new certificate per front (ECDSA P-256 for the
# node's address, 30 days), and writes into MOLTREX_PILA_DIR:
#   invitacion, invitacion-2        the nodes' invitations (readable by their owner only)
#   pin, pin-2                      the certificates' pins in standard base64 (Chromium's
#                                   --ignore-certificate-errors-spki-list)
#   certificado.pem, certificado-2.pem   the fronts' certificates
#   claves                          the keys file of both services
#   frente-secreto                  what the fronts show the services (X-Moltrex-Frente), without
#                                   which a service believes no X-Real-IP
# Every log of the stack (its programs' output, the fronts' logs) is readable by its owner and
# group only (0640).
# A start while the front runs keeps all of that, so that suites running side by side share it.
#
# Environment:
#   MOLTREX_SERVICIO_BIN   token service binary (default: the newest build/*/server/moltrex-servicio)
#   MOLTREX_PILA_DIR       pid, log, key and certificate files (default: <repo>/.pila)
#   MOLTREX_LIVEKIT_CLAVE, MOLTREX_LIVEKIT_SECRETO   API pair (default: the development pair
#                          in config/livekit.yaml)
#   MOLTREX_ORIGENES       origins the token service and the fronts' own refusals let read their
#                          answers (default: the desktop app's page and the Vite dev server's,
#                          http://localhost:1420)
#   MOLTREX_VIDA_TOKEN, MOLTREX_FRENTES   handed to the token services as they are, like the rest
#                          of the environment
set -euo pipefail
# The logs made below: readable by the owner and the group, as Debian's own are.
umask 027

raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${MOLTREX_PILA_DIR:-${raiz}/.pila}"
config_livekit="${raiz}/config/livekit.yaml"
bin_livekit="${raiz}/.herramientas/bin/livekit-server"
# The service admits only the app's own page unless told; this development stack also admits
# the page served by Vite (and the browser tests, which serve it on that origin).
origenes_servicio="${MOLTREX_ORIGENES:-moltrex://localhost,http://localhost:1420}"
readonly espera_arranque_s=30
readonly espera_parada_s=10
readonly puerto_redis=7379
readonly puerto_livekit=7780 puerto_servicio=7790 puerto_frente_livekit=7880 puerto_frente_servicio=7890
readonly dias_certificado=30
# Debian keeps nginx in /usr/sbin, which a user's PATH may not have.
bin_nginx="$(command -v nginx || echo /usr/sbin/nginx)"
hosts=(_ 127.0.0.1 127.0.0.3)

# shellcheck source=scripts/invitacion.sh
source "${raiz}/scripts/invitacion.sh"

fallar() {
    echo "pila: $*" >&2
    exit 1
}

# Names of a node's files: "livekit" for node 1, "livekit-2" for node 2.
de_nodo() { if [[ "$2" == 1 ]]; then echo "$1"; else echo "$1-$2"; fi; }

# pid from the pid file if that process is alive and is still the program we started.
pid_vivo() {
    local nombre="$1" programa="$2" pid
    [[ -f "${dir}/${nombre}.pid" ]] || return 1
    pid="$(cat "${dir}/${nombre}.pid")"
    [[ "${pid}" =~ ^[0-9]+$ ]] || return 1
    kill -0 "${pid}" 2>/dev/null || return 1
    tr '\0' ' ' <"/proc/${pid}/cmdline" 2>/dev/null | grep -qF "${programa}" || return 1
    echo "${pid}"
}

# Something accepts TCP connections there.
ocupado() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }

livekit_listo() { [[ "$(curl -s --max-time 1 "http://${hosts[$1]}:${puerto_livekit}/" 2>/dev/null)" == "OK" ]]; }

servicio_listo() {
    local codigo
    codigo="$(curl -s -o /dev/null --max-time 1 -w '%{http_code}' "http://${hosts[$1]}:${puerto_servicio}/" 2>/dev/null || true)"
    [[ "${codigo}" != "000" && -n "${codigo}" ]]
}

# Through the front, as the app goes: the certificate pinned, the group key as the bearer.
curl_del_frente() {
    local nodo="$1"
    shift
    local certificado="${dir}/$(de_nodo certificado "$nodo").pem"
    curl -s --max-time 2 --cacert "${certificado}" \
        --pinnedpubkey "sha256//$(invitacion_pin_base64 "${certificado}")" "$@"
}

frente_listo() {
    local nodo="$1" host="${hosts[$1]}" clave codigo
    [[ "$(curl_del_frente "$nodo" "https://${host}:${puerto_frente_livekit}/" 2>/dev/null)" == "OK" ]] || return 1
    clave="$(clave_del_grupo)"
    codigo="$(curl_del_frente "$nodo" -o /dev/null -w '%{http_code}' \
        -H @<(printf 'Authorization: Bearer %s\n' "$clave") \
        "https://${host}:${puerto_frente_servicio}/sesiones" 2>/dev/null || true)"
    [[ "$codigo" == 200 ]]
}

redis_listo() { [[ "$(redis-cli -h 127.0.0.1 -p "${puerto_redis}" ping 2>/dev/null)" == "PONG" ]]; }

modo_en_marcha() { cat "${dir}/modo" 2>/dev/null || echo un-nodo; }

# esperar QUE NOMBRE comando [argumentos]: until the command succeeds, while NOMBRE's process lives.
esperar() {
    local que="$1" nombre="$2"
    shift 2
    local limite=$((SECONDS + espera_arranque_s))
    until "$@"; do
        # Only the end of the process counts: on a loaded machine the shell that launches it may
        # not have become the program yet, so its command line says nothing.
        if ! kill -0 "$(cat "${dir}/${nombre}.pid")" 2>/dev/null; then
            echo "pila: ${que} terminó al arrancar; últimas líneas de ${dir}/${nombre}.log:" >&2
            tail -n 20 "${dir}/${nombre}.log" >&2 || true
            exit 1
        fi
        ((SECONDS < limite)) || fallar "${que} no respondió en ${espera_arranque_s} s (véase ${dir}/${nombre}.log)"
        sleep 0.2
    done
}

lanzar() {
    local nombre="$1"
    shift
    # A log left by an older stack keeps its mode when written again: set here.
    : >"${dir}/${nombre}.log"
    chmod 640 "${dir}/${nombre}.log"
    setsid "$@" >"${dir}/${nombre}.log" 2>&1 </dev/null 9>&- &
    echo $! >"${dir}/${nombre}.pid"
}

binario_servicio() {
    if [[ -n "${MOLTREX_SERVICIO_BIN:-}" ]]; then
        [[ -x "${MOLTREX_SERVICIO_BIN}" ]] || fallar "MOLTREX_SERVICIO_BIN no es un ejecutable: ${MOLTREX_SERVICIO_BIN}"
        echo "${MOLTREX_SERVICIO_BIN}"
        return
    fi
    local mas_nuevo
    mas_nuevo="$(ls -t "${raiz}"/build/*/server/moltrex-servicio "${raiz}"/build/*/moltrex-servicio \
        2>/dev/null | head -n 1 || true)"
    [[ -n "${mas_nuevo}" ]] ||
        fallar "no hay moltrex-servicio compilado en build/*/server/ (compílalo o indica MOLTREX_SERVICIO_BIN)"
    echo "${mas_nuevo}"
}

# The first key pair of config/livekit.yaml: the development pair.
par_de_desarrollo() {
    awk '/^keys:/ { dentro = 1; next }
         dentro && /^[^ #]/ { exit }
         dentro && /^ +[^ #]/ { sub(/^ +/, ""); print; exit }' "${config_livekit}"
}

# One start or stop at a time: test files that run in parallel all ask for the stack.
cerrar_con_llave() {
    mkdir -p "${dir}"
    exec 9>"${dir}/cerrojo"
    flock 9
}

# The node's LiveKit configuration: config/livekit.yaml with the node's ports and address, and Redis.
config_de_nodo() {
    local host="$1" udp="$2" tcp="$3"
    sed -e "s/^  - 127\.0\.0\.1$/  - ${host}/" \
        -e "s/^  udp_port: .*/  udp_port: ${udp}/" \
        -e "s/^  tcp_port: .*/  tcp_port: ${tcp}/" "${config_livekit}"
    printf '\nredis:\n  address: 127.0.0.1:%s\n' "${puerto_redis}"
}

arrancar_livekit() {
    local nodo="$1" config="$2" nombre url
    nombre="$(de_nodo livekit "$nodo")"
    url="http://${hosts[$nodo]}:${puerto_livekit}"
    if pid_vivo "${nombre}" livekit-server >/dev/null; then
        echo "LiveKit (${url}) ya estaba en marcha"
    else
        ocupado "${hosts[$nodo]}" "${puerto_livekit}" && fallar "${url} ya responde desde otro proceso; páralo antes"
        [[ -x "${bin_livekit}" ]] || "${raiz}/scripts/livekit/instalar.sh"
        lanzar "${nombre}" "${bin_livekit}" --config "${config}"
    fi
    esperar LiveKit "${nombre}" livekit_listo "$nodo"
    echo "LiveKit listo en ${url}"
}

arrancar_servicio() {
    local nodo="$1" host="${hosts[$1]}" nombre url binario par clave secreto
    nombre="$(de_nodo servicio "$nodo")"
    url="http://${host}:${puerto_servicio}"
    binario="$(binario_servicio)"
    if pid_vivo "${nombre}" moltrex-servicio >/dev/null; then
        echo "El servicio de tokens (${url}) ya estaba en marcha"
    else
        ocupado "${host}" "${puerto_servicio}" && fallar "${url} ya responde desde otro proceso; páralo antes"
        par="$(par_de_desarrollo)"
        clave="${MOLTREX_LIVEKIT_CLAVE:-${par%%:*}}"
        secreto="${MOLTREX_LIVEKIT_SECRETO:-$(echo "${par#*:}" | tr -d ' ')}"
        # Every setting as a variable, which the service reads as it reads its flags.
        MOLTREX_LIVEKIT_CLAVE="${clave}" MOLTREX_LIVEKIT_SECRETO="${secreto}" \
            MOLTREX_DIRECCION="${host}" MOLTREX_PUERTO="${puerto_servicio}" \
            MOLTREX_ORIGENES="${origenes_servicio}" \
            MOLTREX_CLAVES_ARCHIVO="${dir}/claves" \
            MOLTREX_FRENTE_SECRETO_ARCHIVO="${dir}/frente-secreto" \
            MOLTREX_LIVEKIT_API="http://${host}:${puerto_livekit}" \
            MOLTREX_LIVEKIT_URL="wss://${host}:${puerto_frente_livekit}" \
            lanzar "${nombre}" "${binario}"
    fi
    esperar "El servicio de tokens" "${nombre}" servicio_listo "$nodo"
    echo "Servicio de tokens listo en ${url}"
}

clave_del_grupo() { cat "${dir}/clave-grupo"; }

# A new group key: the key itself for the invitations, its digest as the keys file's only entry.
clave_nueva() {
    local clave
    clave="$(invitacion_clave)"
    (
        umask 077
        printf '%s\n' "$clave" >"${dir}/clave-grupo.nueva"
        printf '# Claves de la pila local (scripts/pila.sh): una por línea, <etiqueta> <sha256>.\ngrupo %s\n' \
            "$(invitacion_resumen "$clave")" >"${dir}/claves.nuevas"
    )
    mv "${dir}/clave-grupo.nueva" "${dir}/clave-grupo"
    mv "${dir}/claves.nuevas" "${dir}/claves"
    # The fronts' secret goes with the key: a stack started anew shares nothing with the last.
    (umask 077 && printf 'proxy_set_header X-Moltrex-Frente %s;\n' "$(invitacion_clave)" >"${dir}/frente-secreto.nuevo")
    mv "${dir}/frente-secreto.nuevo" "${dir}/frente-secreto"
}

arrancar_frente() {
    local nodo="$1" host="${hosts[$1]}" nombre certificado clave_certificado carpeta
    nombre="$(de_nodo frente "$nodo")"
    certificado="${dir}/$(de_nodo certificado "$nodo").pem"
    clave_certificado="${dir}/$(de_nodo clave-certificado "$nodo").pem"
    carpeta="${dir}/${nombre}"
    if pid_vivo "${nombre}" nginx >/dev/null; then
        echo "El frente TLS (${host}:${puerto_frente_livekit}, ${host}:${puerto_frente_servicio}) ya estaba en marcha"
    else
        [[ -x "${bin_nginx}" ]] || fallar "falta nginx (bash scripts/instalar.sh)"
        for puerto in "${puerto_frente_livekit}" "${puerto_frente_servicio}"; do
            ocupado "${host}" "${puerto}" && fallar "${host}:${puerto} ya responde desde otro proceso; páralo antes"
        done
        invitacion_certificado "${host}" "${dias_certificado}" "${certificado}" "${clave_certificado}" ||
            fallar "no se pudo hacer el certificado de ${host} (openssl)"
        invitacion_pin_base64 "${certificado}" >"${dir}/$(de_nodo pin "$nodo")"
        bash "${raiz}/scripts/frente.sh" propio --dir "${carpeta}" --escucha "${host}" \
            --livekit "${host}:${puerto_livekit}" --servicio "${host}:${puerto_servicio}" \
            --certificado "${certificado}" --clave-certificado "${clave_certificado}" \
            --secreto-archivo "${dir}/frente-secreto" --origenes "${origenes_servicio}"
        lanzar "${nombre}" "${bin_nginx}" -p "${carpeta}" -e "${carpeta}/errores.log" -c "${carpeta}/nginx.conf"
    fi
    esperar "El frente TLS" "${nombre}" frente_listo "$nodo"
    local codigo
    codigo="$(invitacion_codigo "${host}" "${certificado}" "$(clave_del_grupo)")"
    (umask 077 && printf '%s\n' "$codigo" >"${dir}/$(de_nodo invitacion "$nodo")")
    echo "Frente TLS listo en https://${host}:${puerto_frente_servicio} y wss://${host}:${puerto_frente_livekit}"
    echo "invitación: ${codigo}"
}

arrancar() {
    local modo="${1:-un-nodo}"
    cerrar_con_llave
    command -v curl >/dev/null || fallar "falta curl"
    command -v openssl >/dev/null || fallar "falta openssl"
    if pid_vivo livekit livekit-server >/dev/null && [[ "$(modo_en_marcha)" != "${modo}" ]]; then
        fallar "la pila ya está en marcha en modo $(modo_en_marcha); párala antes (scripts/pila.sh stop)"
    fi
    # A new group key whenever the front of node 1 is not up: nobody holds an invitation to
    # this stack that still works.
    if ! pid_vivo frente nginx >/dev/null || [[ ! -s "${dir}/clave-grupo" || ! -s "${dir}/claves" || ! -s "${dir}/frente-secreto" ]]; then
        clave_nueva
    fi

    if [[ "${modo}" == un-nodo ]]; then
        echo un-nodo >"${dir}/modo"
        arrancar_livekit 1 "${config_livekit}"
        arrancar_servicio 1
        arrancar_frente 1
        return
    fi

    command -v redis-server >/dev/null || fallar "falta redis-server (bash scripts/instalar.sh)"
    echo dos-nodos >"${dir}/modo"
    if pid_vivo redis redis-server >/dev/null; then
        echo "Redis ya estaba en marcha"
    else
        redis_listo && fallar "el puerto ${puerto_redis} ya responde desde otro proceso; páralo antes"
        # In memory only: the rooms of a stopped stack are not worth keeping.
        lanzar redis redis-server --bind 127.0.0.1 --port "${puerto_redis}" --save "" --appendonly no \
            --dir "${dir}"
    fi
    esperar Redis redis redis_listo
    echo "Redis listo en 127.0.0.1:${puerto_redis}"

    config_de_nodo 127.0.0.1 7882 7884 >"${dir}/livekit-1.yaml"
    config_de_nodo "${hosts[2]}" 7886 7887 >"${dir}/livekit-2.yaml"
    arrancar_livekit 1 "${dir}/livekit-1.yaml"
    arrancar_livekit 2 "${dir}/livekit-2.yaml"
    arrancar_servicio 1
    arrancar_servicio 2
    arrancar_frente 1
    arrancar_frente 2
}

parar_uno() {
    local que="$1" nombre="$2" programa="$3" pid
    if ! pid="$(pid_vivo "${nombre}" "${programa}")"; then
        rm -f "${dir}/${nombre}.pid"
        echo "${que}: no estaba en marcha"
        return
    fi
    kill -TERM "${pid}"
    local limite=$((SECONDS + espera_parada_s))
    while kill -0 "${pid}" 2>/dev/null; do
        if ((SECONDS >= limite)); then
            echo "pila: ${que} no terminó en ${espera_parada_s} s; se fuerza" >&2
            kill -KILL "${pid}" 2>/dev/null || true
            break
        fi
        sleep 0.1
    done
    rm -f "${dir}/${nombre}.pid"
    echo "${que}: parado"
}

parar() {
    cerrar_con_llave
    if [[ "$(modo_en_marcha)" == dos-nodos ]]; then
        parar_uno "Frente TLS 2" frente-2 nginx
        parar_uno "Frente TLS" frente nginx
        parar_uno "Servicio de tokens 2" servicio-2 moltrex-servicio
        parar_uno "Servicio de tokens" servicio moltrex-servicio
        parar_uno "LiveKit 2" livekit-2 livekit-server
        parar_uno LiveKit livekit livekit-server
        parar_uno Redis redis redis-server
    else
        parar_uno "Frente TLS" frente nginx
        parar_uno "Servicio de tokens" servicio moltrex-servicio
        parar_uno LiveKit livekit livekit-server
    fi
    rm -f "${dir}/modo"
}

estado_de() {
    local que="$1" nombre="$2" programa="$3" donde="$4" pid
    if pid="$(pid_vivo "${nombre}" "${programa}")"; then
        echo "${que}: en marcha (pid ${pid}, ${donde})"
    else
        echo "${que}: parado"
        return 3
    fi
}

estado_de_nodo() {
    local nodo="$1" sufijo="" host="${hosts[$1]}" todo_bien=0
    [[ "$nodo" == 1 ]] || sufijo=" $nodo"
    estado_de "LiveKit${sufijo}" "$(de_nodo livekit "$nodo")" livekit-server "http://${host}:${puerto_livekit}" || todo_bien=3
    estado_de "Servicio de tokens${sufijo}" "$(de_nodo servicio "$nodo")" moltrex-servicio \
        "http://${host}:${puerto_servicio}" || todo_bien=3
    estado_de "Frente TLS${sufijo}" "$(de_nodo frente "$nodo")" nginx \
        "https://${host}:${puerto_frente_servicio}, wss://${host}:${puerto_frente_livekit}" || todo_bien=3
    return "$todo_bien"
}

estado() {
    local todo_bien=0
    if [[ "$(modo_en_marcha)" == dos-nodos ]]; then
        echo "Modo: dos nodos"
        estado_de Redis redis redis-server "127.0.0.1:${puerto_redis}" || todo_bien=3
        estado_de_nodo 1 || todo_bien=3
        estado_de_nodo 2 || todo_bien=3
    else
        estado_de_nodo 1 || todo_bien=3
    fi
    return "${todo_bien}"
}

case "${1:-}:${2:-}" in
    start:) arrancar un-nodo ;;
    start:--dos-nodos) arrancar dos-nodos ;;
    stop:) parar ;;
    status:) estado ;;
    *)
        echo "Uso: $0 start [--dos-nodos] | stop | status" >&2
        exit 2
        ;;
esac
