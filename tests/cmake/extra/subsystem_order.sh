#!/usr/bin/env bash
# The program's includes keep the declared order of layers and subsystems
# (src/subsystems.txt), and the check that says so fails on a small tree
# that breaks it: each case below plants one offence in a tree that passes,
# and the check must fail naming it.
#   subsystem_order.sh SOURCE_DIR [PYTHON]
set -euo pipefail
source_dir=$1 python=${2:-python3}
. "$source_dir/tests/support/scratch.sh"
scratch_workspace subsystem-order
check="$source_dir/scripts/check_subsystems.py"

"$python" "$check" "$source_dir/src" || fail "the program's sources break their declared order"

# A tree of two layers; in infra, "net" builds on "base" and the layer's own
# files build on both.
make_tree() { # DIR
    mkdir -p "$1"/domain "$1"/infra/base "$1"/infra/net
    cat >"$1/subsystems.txt" <<'ORDER'
layer domain:
layer infra: domain
domain:
infra/base:
infra/net: infra/base
infra: infra/net
ORDER
    echo '#include "domain/a.hpp"' >"$1/infra/base/b.hpp"
    echo '#include "infra/base/b.hpp"' >"$1/infra/net/n.hpp"
    printf '#include "infra/net/n.hpp"\n#include <vector>\n#include "generated.hpp"\n' >"$1/infra/root.cpp"
    echo '#pragma once' >"$1/domain/a.hpp"
    echo '#include "infra/root.hpp"' >"$1/main.cpp"
    echo '#pragma once' >"$1/infra/root.hpp"
}

make_tree "$WORK/clean"
"$python" "$check" "$WORK/clean" >"$WORK/clean.out" || fail "a tree that keeps its order fails: $(cat "$WORK/clean.out")"

# name | file to write | its text | what the check must say
cases=(
    "include upwards inside a layer|infra/base/b.cpp|#include \"infra/net/n.hpp\"|infra/base/b.cpp:1: #include \"infra/net/n.hpp\": infra/base may not include infra/net"
    "include of the layer's own files from a sub-folder|infra/net/n.cpp|#include \"infra/root.hpp\"|infra/net/n.cpp:1: #include \"infra/root.hpp\": infra/net may not include infra"
    "include of a higher layer|domain/a.cpp|#include \"infra/base/b.hpp\"|domain/a.cpp:1: #include \"infra/base/b.hpp\": layer domain may not include layer infra"
    "angle brackets do not hide it|domain/c.cpp|#include <infra/base/b.hpp>|domain/c.cpp:1: #include <infra/base/b.hpp>: layer domain may not include layer infra"
    "relative path climbing out of its folder|domain/d.cpp|#include \"../infra/base/b.hpp\"|domain/d.cpp:1: #include \"../infra/base/b.hpp\": an include path with \"..\" may reach past its layer"
    "\"..\" inside a rooted path|infra/base/e.cpp|#include \"infra/net/../base/b.hpp\"|infra/base/e.cpp:1: #include \"infra/net/../base/b.hpp\": an include path with \"..\""
    "path relative to the including folder|infra/f.hpp|#include \"net/n.hpp\"|"
    "relative path reaching a sub-folder above|infra/base/g.cpp|  #  include \"../../infra/net/n.hpp\"|infra/base/g.cpp:1:"
    "include of the start-up file|infra/h.cpp|#include \"main.cpp\"|infra/h.cpp:1: #include \"main.cpp\": main.cpp is the program's start-up"
    "sub-folder no line declares|infra/extra/x.hpp|#pragma once|folder infra/extra is declared by no line"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name file text expected <<<"$c"
    tree="$WORK/case"
    rm -rf "$tree"
    make_tree "$tree"
    mkdir -p "$(dirname "$tree/$file")"
    printf '%s\n' "$text" >"$tree/$file"
    status=0
    "$python" "$check" "$tree" >"$WORK/out" 2>&1 || status=$?
    if [ -z "$expected" ]; then
        [ "$status" = 0 ] || fail "$name: refused: $(cat "$WORK/out")"
    else
        [ "$status" = 1 ] || fail "$name: not refused (status $status): $(cat "$WORK/out")"
        grep -qF -- "$expected" "$WORK/out" || fail "$name: the check said: $(cat "$WORK/out")"
    fi
done

# An include cycle between two sub-folders: whichever way the order is
# declared, one of the two includes breaks it; declaring both ways is a cycle
# in the order itself, refused before any file is read.
make_tree "$WORK/cycle"
echo '#include "infra/net/n.hpp"' >"$WORK/cycle/infra/base/b.cpp"
status=0
"$python" "$check" "$WORK/cycle" >"$WORK/out" || status=$?
[ "$status" = 1 ] && grep -qF 'infra/base/b.cpp:1: #include "infra/net/n.hpp": infra/base may not include infra/net' "$WORK/out" ||
    fail "an include cycle passed: $(cat "$WORK/out")"
sed -i 's#^infra/base:$#infra/base: infra/net#' "$WORK/cycle/subsystems.txt"
status=0
"$python" "$check" "$WORK/cycle" >"$WORK/out" || status=$?
[ "$status" = 1 ] && grep -qF 'the subsystems form a cycle: infra/net -> infra/base -> infra/net' "$WORK/out" ||
    fail "a cycle in the declared order passed: $(cat "$WORK/out")"

# Mistakes in the order file itself are refused, each named.
order_cases=(
    "infra/gone:|there is no folder infra/gone"
    "infra/* infra/base:|folder infra/base is already in infra/base"
    "infra/base: infra/nowhere|infra/base is declared twice"
    "tools/x:|tools is no declared layer"
    "layer infra: domain infra|the layers form a cycle: infra -> infra"
)
for c in "${order_cases[@]}"; do
    IFS='|' read -r line expected <<<"$c"
    make_tree "$WORK/order"
    echo "$line" >>"$WORK/order/subsystems.txt"
    status=0
    "$python" "$check" "$WORK/order" >"$WORK/out" || status=$?
    [ "$status" = 1 ] && grep -qF -- "$expected" "$WORK/out" || fail "order line \"$line\": the check said: $(cat "$WORK/out")"
    rm -rf "$WORK/order"
done
echo "subsystem order: checked"
