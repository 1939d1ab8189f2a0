#!/usr/bin/env bash
# Proves the set-up on a truly new Debian 12: makes a minimal root with debootstrap, puts a fresh
# clone of this checkout's HEAD (committed work only) into it, and runs the README's test command
# there, so that nothing this machine happens to have can stand in for a missing install step.
#
#   bash scripts/sistema-nuevo.sh                 # set-up, build and every test (tens of minutes)
#   bash scripts/sistema-nuevo.sh bash -c '…'     # another command, run in the clone
#
# The new root starts with what a new machine of ours has before any project script runs: Debian's
# minimal base, plus the Go toolchain in /usr/local/go and Node.js with npm, which our machines come
# with (copied from this machine). It shares this machine's network, so the stack's loopback ports
# must be free while it runs. MOLTREX_SISTEMA_NUEVO_DIR names the folder (it is emptied first);
# MOLTREX_CONSERVAR=1 keeps it afterwards.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${MOLTREX_SISTEMA_NUEVO_DIR:-/var/tmp/moltrex-sistema-nuevo}"
espejo="${MOLTREX_ESPEJO_DEBIAN:-http://deb.debian.org/debian}"

[ "$(id -u)" -eq 0 ] || { echo "sistema-nuevo: hace falta root (debootstrap y chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "sistema-nuevo: falta debootstrap (bash scripts/instalar.sh)" >&2; exit 1; }
command -v go >/dev/null || [ -x /usr/local/go/bin/go ] || { echo "sistema-nuevo: falta Go en /usr/local/go" >&2; exit 1; }
nodo="$(command -v node)" || { echo "sistema-nuevo: falta Node.js" >&2; exit 1; }
modulos_de_node="$(dirname "$(readlink -f "$(command -v npm)")")/../.."

desmontar() {
    local punto
    # Deepest first.
    for punto in $(findmnt -rn -o TARGET | grep -F "$dir/" | sort -r); do
        umount -l "$punto" || true
    done
}
borrar() {
    desmontar
    if findmnt -rn -o TARGET | grep -qF "$dir/"; then
        echo "sistema-nuevo: quedan montajes bajo $dir; no se borra" >&2
        return 1
    fi
    rm -rf --one-file-system "$dir"
}
al_salir() {
    local estado=$?
    if [ "${MOLTREX_CONSERVAR:-0}" = 1 ]; then desmontar; else borrar || true; fi
    exit $estado
}

borrar
mkdir -p "$dir"
trap al_salir EXIT
SECONDS=0

echo "=== sistema nuevo: debootstrap bookworm en $dir"
debootstrap --variant=minbase bookworm "$dir" "$espejo" >"$dir.debootstrap.log" 2>&1 ||
    { tail -20 "$dir.debootstrap.log" >&2; exit 1; }
rm -f "$dir.debootstrap.log"
cat >"$dir/etc/apt/sources.list" <<EOF
deb $espejo bookworm main
deb $espejo bookworm-updates main
deb ${espejo%/debian}/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$dir/etc/resolv.conf"
# What a Debian installation writes; debootstrap leaves it out, and without it "localhost" has no
# address.
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$dir/etc/hosts"
echo "    $SECONDS s"

echo "=== sistema nuevo: Go, Node.js y las autoridades de certificados de la red, como en una máquina nueva"
mkdir -p "$dir/usr/local/lib/node_modules" "$dir/usr/local/bin" "$dir/usr/local/etc" \
    "$dir/usr/local/share/ca-certificates"
# Our machines reach the registries through a proxy whose authority they trust: its certificates
# join the system's list when the project's set-up installs ca-certificates.
cp -a /usr/local/share/ca-certificates/. "$dir/usr/local/share/ca-certificates/"
for npmrc in /usr/etc/npmrc /usr/local/etc/npmrc /etc/npmrc; do
    if [ -f "$npmrc" ]; then cp "$npmrc" "$dir/usr/local/etc/npmrc" && break; fi
done
cp -a /usr/local/go "$dir/usr/local/go"
cp "$nodo" "$dir/usr/local/bin/node"
cp -a "$modulos_de_node/npm" "$dir/usr/local/lib/node_modules/npm"
ln -s ../lib/node_modules/npm/bin/npm-cli.js "$dir/usr/local/bin/npm"
ln -s ../lib/node_modules/npm/bin/npx-cli.js "$dir/usr/local/bin/npx"

echo "=== sistema nuevo: clon de $(git -C "$raiz" rev-parse --short HEAD)"
git clone -q --no-local "$raiz" "$dir/root/moltrex"

mount -t proc proc "$dir/proc"
mount -t sysfs sys "$dir/sys"
mount --rbind /dev "$dir/dev"
mount --make-rslave "$dir/dev"
mount -t tmpfs -o mode=1777 shm "$dir/dev/shm"
mount -t tmpfs -o mode=1777 tmp "$dir/tmp"

if (($#)); then orden=("$@"); else orden=(bash scripts/probar.sh); fi
echo "=== sistema nuevo: ${orden[*]}"
inicio=$SECONDS
estado=0
# The machine's own settings that name the certificate list go along.
entorno=(HOME=/root LANG=C.UTF-8 CI=true TERM=dumb
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
for variable in NODE_EXTRA_CA_CERTS SSL_CERT_FILE SSL_CERT_DIR GIT_SSL_CAINFO CURL_CA_BUNDLE; do
    if [ -n "${!variable:-}" ]; then entorno+=("$variable=${!variable}"); fi
done
chroot "$dir" /usr/bin/env -i "${entorno[@]}" \
    bash -c 'cd /root/moltrex && exec "$@"' orden "${orden[@]}" </dev/null || estado=$?
echo "=== sistema nuevo: terminó con $estado en $((SECONDS - inicio)) s (en total $SECONDS s)"
exit $estado
