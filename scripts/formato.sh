#!/usr/bin/env bash
# The code's formatting: the C++ of every program against .clang-format, the page's code against
# ui/.prettierrc. Checks and names each file that differs (exit status 1); with --corregir,
# rewrites them instead.
#
#   bash scripts/formato.sh [--corregir]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/comun.sh"
cd "$raiz"

corregir=0
[ "${1:-}" = --corregir ] && corregir=1

mapfile -t cpp < <(git ls-files -- '*.h' '*.cpp')
mapfile -t pagina < <(git ls-files -- 'ui/*.ts' 'ui/*.vue' 'ui/*.mjs' | grep -v -e '\.generado\.' -e '^ui/e2e/referencias/')

estado=0
if ((corregir)); then
    clang-format -i "${cpp[@]}"
    (cd ui && npx --no-install prettier --log-level warn --write "${pagina[@]#ui/}")
else
    clang-format --dry-run -Werror "${cpp[@]}" || estado=1
    (cd ui && npx --no-install prettier --log-level warn --check "${pagina[@]#ui/}") || {
        echo "formato.sh: la página no sigue ui/.prettierrc (bash scripts/formato.sh --corregir)" >&2
        estado=1
    }
fi
exit $estado
