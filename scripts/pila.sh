#!/usr/bin/env bash
# The local stack on loopback: LiveKit (config/livekit.yaml), then the token service.
#   scripts/pila.sh start    starts what is not running yet and waits until both answer
#   scripts/pila.sh stop     ends whatever of it runs (SIGTERM, then waits)
#   scripts/pila.sh status   says what runs; exit 0 only when all of it does
#
#   scripts/pila.sh start --dos-nodos
#     LiveKit's distributed mode, as two machines on loopback sharing one Redis:
#       Redis                127.0.0.1:7379
#       node 1  127.0.0.1    signal 7880, media UDP 7882 and TCP 7884; token service 127.0.0.1:7890
#       node 2  127.0.0.3    signal 7880, media UDP 7886 and TCP 7887; token service 127.0.0.3:7890
#     Same keys and the same room settings on both; each service talks to its own node. A page
#     built for 127.0.0.3 (MOLTREX_SERVER_HOST) uses the second pair. stop and status see the
#     mode that runs.
# Environment:
#   MOLTREX_SERVICIO_BIN   token service binary (default: the newest build/*/server/moltrex-servicio)
#   MOLTREX_PILA_DIR       pid and log files (default: <repo>/.pila)
#   MOLTREX_LIVEKIT_CLAVE, MOLTREX_LIVEKIT_SECRETO   API pair (default: the development pair
#                          in config/livekit.yaml)
#   MOLTREX_PUERTO         token service port (default 7890)
#   MOLTREX_ORIGENES       origins the token service lets read its answers (default: the desktop
#                          app's page and the Vite dev server's, http://localhost:1420)
set -euo pipefail

raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${MOLTREX_PILA_DIR:-${raiz}/.pila}"
config_livekit="${raiz}/config/livekit.yaml"
bin_livekit="${raiz}/.herramientas/bin/livekit-server"
url_livekit="http://127.0.0.1:7880"
puerto_servicio="${MOLTREX_PUERTO:-7890}"
# The service admits only the app's own page unless told; this development stack also admits
# the page served by Vite (and the browser tests, which serve it on that origin).
origenes_servicio="${MOLTREX_ORIGENES:-moltrex://localhost,http://localhost:1420}"
url_servicio="http://127.0.0.1:${puerto_servicio}"
readonly espera_arranque_s=30
readonly espera_parada_s=10
readonly puerto_redis=7379
readonly host_nodo2=127.0.0.3
url_livekit2="http://${host_nodo2}:7880"
url_servicio2="http://${host_nodo2}:${puerto_servicio}"

fallar() {
  echo "pila: $*" >&2
  exit 1
}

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

livekit_listo() { [[ "$(curl -s --max-time 1 "${url_livekit}/" 2>/dev/null)" == "OK" ]]; }

livekit2_listo() { [[ "$(curl -s --max-time 1 "${url_livekit2}/" 2>/dev/null)" == "OK" ]]; }

responde() {
  local codigo
  codigo="$(curl -s -o /dev/null --max-time 1 -w '%{http_code}' "$1/" 2>/dev/null || true)"
  [[ "${codigo}" != "000" && -n "${codigo}" ]]
}
servicio_responde() { responde "${url_servicio}"; }
servicio2_responde() { responde "${url_servicio2}"; }

redis_listo() { [[ "$(redis-cli -h 127.0.0.1 -p "${puerto_redis}" ping 2>/dev/null)" == "PONG" ]]; }

modo_en_marcha() { cat "${dir}/modo" 2>/dev/null || echo un-nodo; }

esperar() {
  local que="$1" comprobar="$2" nombre="$3"
  local limite=$((SECONDS + espera_arranque_s))
  until "${comprobar}"; do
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
  local nombre="$1" config="$2" listo="$3" url="$4"
  if pid_vivo "${nombre}" livekit-server >/dev/null; then
    echo "LiveKit (${url}) ya estaba en marcha"
  else
    "${listo}" && fallar "${url} ya responde desde otro proceso; páralo antes"
    [[ -x "${bin_livekit}" ]] || "${raiz}/scripts/livekit/instalar.sh"
    lanzar "${nombre}" "${bin_livekit}" --config "${config}"
  fi
  esperar LiveKit "${listo}" "${nombre}"
  echo "LiveKit listo en ${url}"
}

arrancar_servicio() {
  local nombre="$1" listo="$2" url="$3" direccion="$4" livekit="$5" binario par clave secreto
  binario="$(binario_servicio)"
  if pid_vivo "${nombre}" moltrex-servicio >/dev/null; then
    echo "El servicio de tokens (${url}) ya estaba en marcha"
  else
    "${listo}" && fallar "${url} ya responde desde otro proceso; páralo antes"
    par="$(par_de_desarrollo)"
    clave="${MOLTREX_LIVEKIT_CLAVE:-${par%%:*}}"
    secreto="${MOLTREX_LIVEKIT_SECRETO:-$(echo "${par#*:}" | tr -d ' ')}"
    MOLTREX_LIVEKIT_CLAVE="${clave}" MOLTREX_LIVEKIT_SECRETO="${secreto}" \
      MOLTREX_DIRECCION="${direccion}" MOLTREX_PUERTO="${puerto_servicio}" \
      MOLTREX_ORIGENES="${origenes_servicio}" \
      MOLTREX_LIVEKIT_API="http://${livekit}" MOLTREX_LIVEKIT_URL="ws://${livekit}" \
      lanzar "${nombre}" "${binario}"
  fi
  esperar "El servicio de tokens" "${listo}" "${nombre}"
  echo "Servicio de tokens listo en ${url}"
}

arrancar() {
  local modo="${1:-un-nodo}"
  cerrar_con_llave
  command -v curl >/dev/null || fallar "falta curl"
  if pid_vivo livekit livekit-server >/dev/null && [[ "$(modo_en_marcha)" != "${modo}" ]]; then
    fallar "la pila ya está en marcha en modo $(modo_en_marcha); párala antes (scripts/pila.sh stop)"
  fi

  if [[ "${modo}" == un-nodo ]]; then
    echo un-nodo >"${dir}/modo"
    arrancar_livekit livekit "${config_livekit}" livekit_listo "${url_livekit}"
    arrancar_servicio servicio servicio_responde "${url_servicio}" 127.0.0.1 127.0.0.1:7880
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
  esperar Redis redis_listo redis
  echo "Redis listo en 127.0.0.1:${puerto_redis}"

  config_de_nodo 127.0.0.1 7882 7884 >"${dir}/livekit-1.yaml"
  config_de_nodo "${host_nodo2}" 7886 7887 >"${dir}/livekit-2.yaml"
  arrancar_livekit livekit "${dir}/livekit-1.yaml" livekit_listo "${url_livekit}"
  arrancar_livekit livekit-2 "${dir}/livekit-2.yaml" livekit2_listo "${url_livekit2}"
  arrancar_servicio servicio servicio_responde "${url_servicio}" 127.0.0.1 127.0.0.1:7880
  arrancar_servicio servicio-2 servicio2_responde "${url_servicio2}" "${host_nodo2}" "${host_nodo2}:7880"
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
    parar_uno "Servicio de tokens 2" servicio-2 moltrex-servicio
    parar_uno "Servicio de tokens" servicio moltrex-servicio
    parar_uno "LiveKit 2" livekit-2 livekit-server
    parar_uno LiveKit livekit livekit-server
    parar_uno Redis redis redis-server
  else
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

estado() {
  local todo_bien=0
  if [[ "$(modo_en_marcha)" == dos-nodos ]]; then
    echo "Modo: dos nodos"
    estado_de Redis redis redis-server "127.0.0.1:${puerto_redis}" || todo_bien=3
    estado_de LiveKit livekit livekit-server "${url_livekit}" || todo_bien=3
    estado_de "LiveKit 2" livekit-2 livekit-server "${url_livekit2}" || todo_bien=3
    estado_de "Servicio de tokens" servicio moltrex-servicio "${url_servicio}" || todo_bien=3
    estado_de "Servicio de tokens 2" servicio-2 moltrex-servicio "${url_servicio2}" || todo_bien=3
  else
    estado_de LiveKit livekit livekit-server "${url_livekit}" || todo_bien=3
    estado_de "Servicio de tokens" servicio moltrex-servicio "${url_servicio}" || todo_bien=3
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
