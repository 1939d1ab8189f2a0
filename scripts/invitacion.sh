#!/usr/bin/env bash
# A group's invitation, moltrex1/<host>/<pin>/<clave>, and what it is made of: the server's
# certificate (ECDSA P-256), the SHA-256 pin of its public key, a random group key and the
# digest the token service keeps of it. Sourced by the scripts that make invitations
# (scripts/pila.sh, scripts/configurar-servidor.sh), or run:
#
#   bash scripts/invitacion.sh host TEXTO                  the address as an invitation writes it
#   bash scripts/invitacion.sh certificado HOST DIAS CERTIFICADO CLAVE_PRIVADA
#   bash scripts/invitacion.sh pin CERTIFICADO [--base64]  base64url (or standard base64, padded)
#   bash scripts/invitacion.sh clave                       a new group key
#   bash scripts/invitacion.sh resumen                     the digest of the key read on stdin
#   bash scripts/invitacion.sh codigo HOST CERTIFICADO     the code, with the key read on stdin

# The address as the invitation and the URL parser write it: a DNS name in lower case, an IPv4
# address in dotted decimal, an IPv6 address in brackets in its shortest form. Fails otherwise.
invitacion_host() {
    local texto="${1,,}"
    if [[ "$texto" == *:* ]]; then
        # In brackets or bare, never half of it.
        if [[ "$texto" == \[*\] ]]; then
            texto="${texto:1:${#texto}-2}"
        fi
        invitacion_ipv6 "$texto"
        return
    fi
    if [[ "$texto" =~ ^[0-9.]+$ || "$texto" =~ \.[0-9]+$ ]]; then
        # Whatever ends in a number is an IPv4 address to the URL parser: it has to be a valid one.
        [[ "$texto" =~ ^(0|[1-9][0-9]{0,2})(\.(0|[1-9][0-9]{0,2})){3}$ ]] || return 1
        local parte
        for parte in ${texto//./ }; do ((parte <= 255)) || return 1; done
        echo "$texto"
        return
    fi
    ((${#texto} <= 253)) || return 1
    [[ "$texto" =~ ^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$ ]] || return 1
    local etiqueta
    for etiqueta in ${texto//./ }; do ((${#etiqueta} <= 63)) || return 1; done
    echo "$texto"
}

# RFC 5952's form in brackets: lower-case hex, no leading zeros, the longest run of two or more
# zero groups (the first of equal runs) as "::".
invitacion_ipv6() {
    local texto="$1" izquierda derecha
    [[ "$texto" =~ ^[0-9a-f:]+$ && "$texto" != *:::* ]] || return 1
    local -a grupos=()
    if [[ "$texto" == *::* ]]; then
        izquierda="${texto%%::*}"
        derecha="${texto#*::}"
        [[ "$derecha" != *::* ]] || return 1
        local -a a=() b=()
        [[ -z "$izquierda" ]] || IFS=: read -r -a a <<<"$izquierda"
        [[ -z "$derecha" ]] || IFS=: read -r -a b <<<"$derecha"
        local faltan=$((8 - ${#a[@]} - ${#b[@]}))
        ((faltan >= 1)) || return 1
        grupos=("${a[@]}")
        while ((faltan--)); do grupos+=(0); done
        grupos+=("${b[@]}")
    else
        IFS=: read -r -a grupos <<<"$texto"
        [[ "$texto" != :* && "$texto" != *: ]] || return 1
    fi
    ((${#grupos[@]} == 8)) || return 1
    local i g
    for i in "${!grupos[@]}"; do
        g="${grupos[i]}"
        [[ "$g" =~ ^[0-9a-f]{1,4}$ ]] || return 1
        grupos[i]="$(printf '%x' "$((16#$g))")"
    done
    local mejor=-1 largo=0 inicio=-1 n=0
    for i in 0 1 2 3 4 5 6 7; do
        if [[ "${grupos[i]}" == 0 ]]; then
            ((n == 0)) && inicio=$i
            n=$((n + 1))
            if ((n > largo)); then largo=$n mejor=$inicio; fi
        else
            n=0
        fi
    done
    local salida=""
    if ((largo >= 2)); then
        local antes="" despues=""
        for ((i = 0; i < mejor; i++)); do antes+="${antes:+:}${grupos[i]}"; done
        for ((i = mejor + largo; i < 8; i++)); do despues+="${despues:+:}${grupos[i]}"; done
        salida="${antes}::${despues}"
    else
        salida="$(IFS=:; echo "${grupos[*]}")"
    fi
    echo "[${salida}]"
}

# What the certificate names the host as: an address as IP, a name as DNS.
invitacion_san() {
    local host="$1"
    if [[ "$host" == \[*\] ]]; then
        host="${host#[}"
        echo "IP:${host%]}"
    elif [[ "$host" =~ ^[0-9.]+$ ]]; then
        echo "IP:${host}"
    else
        echo "DNS:${host}"
    fi
}

# A self-signed server certificate for HOST: ECDSA P-256, the host in subjectAltName, not a CA,
# for TLS servers only, valid for DIAS days. The private key is written readable by its owner only.
invitacion_certificado() {
    local host="$1" dias="$2" certificado="$3" clave="$4" nombre="${1#[}"
    nombre="${nombre%]}"
    (
        umask 077
        openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -sha256 \
            -days "$dias" -keyout "$clave" -out "$certificado" -subj "/CN=${nombre}" \
            -config <(
                cat <<CNF
[req]
distinguished_name = nombre
x509_extensions = servidor
[nombre]
[servidor]
subjectAltName = $(invitacion_san "$host")
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
CNF
            ) 2>/dev/null
    ) || return 1
    chmod 644 "$certificado"
}

# SHA-256 of the certificate's DER SubjectPublicKeyInfo, standard base64 with padding (what
# Chromium's --ignore-certificate-errors-spki-list takes).
invitacion_pin_base64() {
    openssl x509 -in "$1" -pubkey -noout | openssl pkey -pubin -outform der |
        openssl dgst -sha256 -binary | base64
}

# The same digest as the invitation carries it: base64url without padding.
invitacion_pin() {
    invitacion_pin_base64 "$1" | tr '+/' '-_' | tr -d '='
}

# 32 bytes from the system's generator, base64url without padding (43 characters).
invitacion_clave() {
    openssl rand 32 | base64 | tr '+/' '-_' | tr -d '='
}

# What the keys file keeps of a key: the lower-case hex SHA-256 of its 43 characters.
invitacion_resumen() {
    printf %s "$1" | sha256sum | cut -d' ' -f1
}

invitacion_codigo() {
    local host="$1" certificado="$2" clave="$3" pin
    pin="$(invitacion_pin "$certificado")" || return 1
    [[ "$pin" =~ ^[A-Za-z0-9_-]{43}$ && "$clave" =~ ^[A-Za-z0-9_-]{43}$ ]] || return 1
    echo "moltrex1/${host}/${pin}/${clave}"
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    set -euo pipefail
    uso() {
        sed -n '/^#   bash/p' "$0" | sed 's/^#   //' >&2
        exit 2
    }
    case "${1:-}" in
        host)
            (($# == 2)) || uso
            invitacion_host "$2" || { echo "invitacion: no es un nombre ni una dirección: $2" >&2; exit 2; }
            ;;
        certificado)
            (($# == 5)) || uso
            host="$(invitacion_host "$2")" || { echo "invitacion: no es un nombre ni una dirección: $2" >&2; exit 2; }
            invitacion_certificado "$host" "$3" "$4" "$5"
            ;;
        pin)
            if [[ "${3:-}" == --base64 ]]; then invitacion_pin_base64 "$2"; else invitacion_pin "$2"; fi
            ;;
        clave) invitacion_clave ;;
        resumen)
            read -r clave
            invitacion_resumen "$clave"
            ;;
        codigo)
            (($# == 3)) || uso
            read -r clave
            invitacion_codigo "$2" "$3" "$clave"
            ;;
        *) uso ;;
    esac
fi
