#!/usr/bin/env bash
# No thread in src/ is let go with detach() and no catch (...) swallows a
# fault; and the check that says so fails on a small tree that breaks it:
# each case plants one offence in a tree that passes, and the check must fail
# naming its file and line.
#   thread_forms.sh SOURCE_DIR [PYTHON]
set -euo pipefail
source_dir=$1 python=${2:-python3}
. "$source_dir/tests/support/scratch.sh"
scratch_workspace thread-forms
check="$source_dir/scripts/check_thread_forms.py"

"$python" "$check" "$source_dir/src" || fail "the program's sources let a thread go or swallow a fault"

# What passes: the words in comments and texts, a catch that reports or
# rethrows, names that only contain "detach".
make_tree() { # DIR
    mkdir -p "$1/core"
    cat >"$1/core/fine.cpp" <<'CODE'
// A thread is never let go with thread.detach(); see catch (...) {} below.
/* t->detach(); catch (...) { } */
const char* text = "t.detach(); catch (...) {}";
const char* raw = R"x(catch (...) {} w.detach())x";
const int big = 1'000'000;
void f() {
    try {
        run();
    } catch (...) {
        report_worker_failure("fine", current_exception_text());
    }
    try {
        run();
    } catch (...) {
        throw;
    }
    notifier.unhook();
    detached_count();
}
CODE
}

make_tree "$WORK/clean"
"$python" "$check" "$WORK/clean" >"$WORK/clean.out" || fail "a tree without offences fails: $(cat "$WORK/clean.out")"

# name | its text (appended to core/fine.cpp at line 20) | what the check must say
cases=(
    "a detached std::thread|void g() { std::thread([] {}).detach(); }|core/fine.cpp:20: a thread let go with detach()"
    "a worker let go through a pointer|void g(Result<WorkerThread> w) { w->detach(); }|core/fine.cpp:20: a thread let go with detach()"
    "a detach() spread over lines|void g() {\n    t.\n        detach ( );\n}|core/fine.cpp:21: a thread let go with detach()"
    "an empty catch (...)|void g() { try { run(); } catch (...) {} }|core/fine.cpp:20: an empty catch (...) hides the fault"
    "a catch (...) with only a comment|void g() {\n    try { run(); } catch ( ... ) {\n        // nothing to do\n    }\n}|core/fine.cpp:21: an empty catch (...) hides the fault"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name text expected <<<"$entry"
    tree="$WORK/${name// /_}"
    make_tree "$tree"
    printf '%b\n' "$text" >>"$tree/core/fine.cpp"
    if "$python" "$check" "$tree" >"$tree.out"; then
        fail "$name: the check passes"
    fi
    grep -qF "$expected" "$tree.out" || fail "$name: the check says $(cat "$tree.out"), not $expected"
    [ "$(wc -l <"$tree.out")" -eq 1 ] || fail "$name: more than the one offence: $(cat "$tree.out")"
done
echo "thread forms: the tree passes, ${#cases[@]} planted offences fail"
