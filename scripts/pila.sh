#!/usr/bin/env bash
# The local stack on loopback: LiveKit (config/livekit.yaml), then the token service.
#   scripts/pila.sh start    starts what is not running yet and waits until both answer
#   scripts/pila.sh stop     ends both (SIGTERM, then waits)
#   scripts/pila.sh status   says what runs; exit 0 only when both do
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

servicio_responde() {
  local codigo
  codigo="$(curl -s -o /dev/null --max-time 1 -w '%{http_code}' "${url_servicio}/" 2>/dev/null || true)"
  [[ "${codigo}" != "000" && -n "${codigo}" ]]
}

esperar() {
  local que="$1" comprobar="$2" nombre="$3" programa="$4"
  local limite=$((SECONDS + espera_arranque_s))
  until "${comprobar}"; do
    if ! pid_vivo "${nombre}" "${programa}" >/dev/null; then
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

arrancar() {
  cerrar_con_llave
  command -v curl >/dev/null || fallar "falta curl"

  if pid_vivo livekit livekit-server >/dev/null; then
    echo "LiveKit ya estaba en marcha"
  else
    livekit_listo && fallar "el puerto 7880 ya responde desde otro proceso; páralo antes"
    [[ -x "${bin_livekit}" ]] || "${raiz}/scripts/livekit/instalar.sh"
    lanzar livekit "${bin_livekit}" --config "${config_livekit}"
  fi
  esperar LiveKit livekit_listo livekit livekit-server
  echo "LiveKit listo en ${url_livekit}"

  local binario
  binario="$(binario_servicio)"
  if pid_vivo servicio moltrex-servicio >/dev/null; then
    echo "El servicio de tokens ya estaba en marcha"
  else
    servicio_responde && fallar "el puerto ${puerto_servicio} ya responde desde otro proceso; páralo antes"
    local par clave secreto
    par="$(par_de_desarrollo)"
    clave="${MOLTREX_LIVEKIT_CLAVE:-${par%%:*}}"
    secreto="${MOLTREX_LIVEKIT_SECRETO:-$(echo "${par#*:}" | tr -d ' ')}"
    MOLTREX_LIVEKIT_CLAVE="${clave}" MOLTREX_LIVEKIT_SECRETO="${secreto}" \
      MOLTREX_PUERTO="${puerto_servicio}" MOLTREX_ORIGENES="${origenes_servicio}" \
      lanzar servicio "${binario}"
  fi
  esperar "El servicio de tokens" servicio_responde servicio moltrex-servicio
  echo "Servicio de tokens listo en ${url_servicio}"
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
  parar_uno "Servicio de tokens" servicio moltrex-servicio
  parar_uno LiveKit livekit livekit-server
}

estado() {
  local todo_bien=0 pid
  if pid="$(pid_vivo livekit livekit-server)"; then
    echo "LiveKit: en marcha (pid ${pid}, ${url_livekit})"
  else
    echo "LiveKit: parado"
    todo_bien=3
  fi
  if pid="$(pid_vivo servicio moltrex-servicio)"; then
    echo "Servicio de tokens: en marcha (pid ${pid}, ${url_servicio})"
  else
    echo "Servicio de tokens: parado"
    todo_bien=3
  fi
  return "${todo_bien}"
}

case "${1:-}" in
  start) arrancar ;;
  stop) parar ;;
  status) estado ;;
  *)
    echo "Uso: $0 start|stop|status" >&2
    exit 2
    ;;
esac
