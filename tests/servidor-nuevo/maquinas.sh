#!/usr/bin/env bash
# The new-group suite's machines: a server and two members, each a network namespace of its own
# with one address, joined only to each other through a bridge (in a fourth namespace) and with
# no route anywhere else; the server's system a fresh Debian 12 root (scripts/raiz-nueva.sh with
# MOLTREX_RAIZ_SOLA=1) with the committed work cloned in it.
#
#   bash tests/servidor-nuevo/maquinas.sh preparar DIR PREFIJO PAQUETES
#   bash tests/servidor-nuevo/maquinas.sh limpiar  DIR PREFIJO
#
# The root needs the Debian mirror for the packages' dependencies (nginx and the libraries): they
# are downloaded before the network is cut, with apt-get install --download-only of the two
# .debs (and openssl and curl, which the set-up script uses), in this machine's network. The
# set-up then installs everything from apt's cache inside the server's namespace, where no
# mirror can be reached: the install is timed as a real one, unpacking and configuring included.
#
# systemd is not PID 1 in that root: tests/servidor-nuevo/systemctl stands in for systemctl there,
# for this suite only (what it does and what it leaves out is in its header). No daemon starts
# from a package's postinst (policy-rc.d): the set-up starts them through systemctl.
#
# Addresses: 10.77.0.1 the server, 10.77.0.2 and 10.77.0.3 the members; IPv6 off in each.
#
# MOLTREX_SERVIDOR_DEBIAN=trixie: the server's root is Debian 13 instead (then PAQUETES should be
# the packages built on Debian 13).
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
modo="${1:-}"
dir="${2:-}"
prefijo="${3:-}"
[[ -n "$dir" && "$prefijo" =~ ^[a-z0-9-]{1,20}$ ]] || {
    echo "uso: maquinas.sh preparar DIR PREFIJO PAQUETES | limpiar DIR PREFIJO" >&2
    exit 2
}
sistema="$dir/raiz"
version="${MOLTREX_SERVIDOR_DEBIAN:-bookworm}"
[[ "$version" == bookworm || "$version" == trixie ]] || {
    echo "maquinas: MOLTREX_SERVIDOR_DEBIAN es bookworm o trixie, no $version" >&2
    exit 2
}
espejo="${MOLTREX_ESPEJO_DEBIAN:-http://deb.debian.org/debian}"

fallar() {
    echo "maquinas: $*" >&2
    exit 1
}

en_raiz() {
    chroot "$sistema" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

desmontar() {
    local punto
    for punto in $(findmnt -rn -o TARGET | grep -F "$sistema/" | sort -r); do
        umount -l "$punto" || true
    done
}

limpiar() {
    local espacio pid
    for espacio in srv m1 m2 red; do
        ip netns list | grep -qw "${prefijo}-${espacio}" || continue
        # Whatever still runs there (the server's daemons, a capture) was started by this suite.
        for pid in $(ip netns pids "${prefijo}-${espacio}"); do kill -KILL "$pid" 2>/dev/null || true; done
        ip netns del "${prefijo}-${espacio}"
    done
    desmontar
    if findmnt -rn -o TARGET | grep -qF "$sistema/"; then
        fallar "quedan montajes bajo $sistema; no se borra"
    fi
    rm -rf --one-file-system "$dir"
}

if [[ "$modo" == limpiar ]]; then
    limpiar
    exit 0
fi
[[ "$modo" == preparar ]] || fallar "modo desconocido: $modo"
paquetes="${4:-}"
[[ "$(id -u)" -eq 0 ]] || fallar "hace falta root (debootstrap, chroot, espacios de red)"
for nombre in moltrex-servicio moltrex-livekit; do
    compgen -G "$paquetes/${nombre}_*_amd64.deb" >/dev/null ||
        fallar "falta $paquetes/${nombre}_<versión>_amd64.deb (bash scripts/paquetes.sh)"
done
command -v tcpdump >/dev/null || fallar "falta tcpdump (bash scripts/instalar.sh)"

limpiar
mkdir -p "$dir"
SECONDS=0
MOLTREX_RAIZ_SOLA=1 MOLTREX_SISTEMA_NUEVO_DIR="$sistema" MOLTREX_DEBIAN13_DIR="$sistema" MOLTREX_ESPEJO_DEBIAN="$espejo" \
    bash "$raiz/scripts/raiz-nueva.sh" "$version"
mkdir -p "$sistema/root/paquetes"
cp "$paquetes"/moltrex-servicio_*_amd64.deb "$paquetes"/moltrex-livekit_*_amd64.deb "$sistema/root/paquetes/"
install -m 755 "$raiz/tests/servidor-nuevo/systemctl" "$sistema/usr/local/sbin/systemctl"
printf '#!/bin/sh\nexit 101\n' >"$sistema/usr/sbin/policy-rc.d"
chmod 755 "$sistema/usr/sbin/policy-rc.d"

mount -t proc proc "$sistema/proc"
mount -t sysfs sys "$sistema/sys"
mount --rbind /dev "$sistema/dev"
mount --make-rslave "$sistema/dev"
mount -t tmpfs -o mode=755 run "$sistema/run"
mount -t tmpfs -o mode=1777 tmp "$sistema/tmp"

echo "=== servidor: las dependencias de los paquetes, a la caché de apt (con red)"
en_raiz apt-get update -qq
debs=()
for deb in "$sistema"/root/paquetes/*.deb; do debs+=("/root/paquetes/$(basename "$deb")"); done
DEBIAN_FRONTEND=noninteractive en_raiz apt-get install -y -qq --download-only --no-install-recommends \
    openssl curl "${debs[@]}" >/dev/null
echo "    $SECONDS s"

echo "=== red: servidor 10.77.0.1, miembros 10.77.0.2 y 10.77.0.3, unidos solo entre sí"
ip netns add "${prefijo}-red"
ip netns exec "${prefijo}-red" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
ip -n "${prefijo}-red" link add puente type bridge
ip -n "${prefijo}-red" link set puente up
numero=1
for espacio in srv m1 m2; do
    ip netns add "${prefijo}-${espacio}"
    ip netns exec "${prefijo}-${espacio}" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
    ip -n "${prefijo}-red" link add "a-${espacio}" type veth peer name eth0 netns "${prefijo}-${espacio}"
    ip -n "${prefijo}-red" link set "a-${espacio}" master puente up
    ip -n "${prefijo}-${espacio}" addr add "10.77.0.${numero}/24" dev eth0
    ip -n "${prefijo}-${espacio}" link set lo up
    ip -n "${prefijo}-${espacio}" link set eth0 up
    numero=$((numero + 1))
done
# LiveKit offers its candidates on an interface with a multicast route.
ip -n "${prefijo}-srv" route add 224.0.0.0/4 dev eth0
echo "=== listo en $SECONDS s"
