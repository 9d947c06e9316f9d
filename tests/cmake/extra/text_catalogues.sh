#!/usr/bin/env bash
# The text catalogues agree with each other and with the code, and the check
# that says so fails on a small tree that breaks them: each case plants one
# fault in a tree that passes, and the check must fail naming it.
#   text_catalogues.sh SOURCE_DIR [PYTHON]
set -euo pipefail
source_dir=$1 python=${2:-python3}
. "$source_dir/tests/support/scratch.sh"
scratch_workspace text-catalogues
check="$source_dir/scripts/check_text_catalogues.py"

"$python" "$check" "$source_dir" >"$WORK/main.out" || fail "the program's texts and catalogues disagree: $(cat "$WORK/main.out")"

header() { # LANGUAGE PLURAL-FORMS
    printf 'msgid ""\nmsgstr ""\n"Language: %s\\n"\n"Content-Type: text/plain; charset=UTF-8\\n"\n"Plural-Forms: %s\\n"\n' "$1" "$2"
}
make_tree() { # DIR
    mkdir -p "$1/po" "$1/src/app"
    {
        header en 'nplurals=2; plural=(n != 1);'
        cat <<'PO'

msgid "Copy"
msgstr "Copy"

msgctxt "columns"
msgid "Accessed"
msgstr "Accessed"

#, python-brace-format
msgid "{} of {}"
msgstr "{} of {}"

#, python-brace-format
msgid "{name} saved"
msgstr "{name} saved"

#, python-brace-format
msgid "{} file"
msgid_plural "{} files"
msgstr[0] "{} file"
msgstr[1] "{} files"
PO
    } >"$1/po/en.po"
    {
        header ru 'nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);'
        cat <<'PO'

msgid "Copy"
msgstr "Копировать"

msgctxt "columns"
msgid "Accessed"
msgstr "Дата доступа"

#, python-brace-format
msgid "{} of {}"
msgstr "из {1} — {0}"

#, python-brace-format
msgid "{name} saved"
msgstr "{name} сохранён"

#, python-brace-format
msgid "{} file"
msgid_plural "{} files"
msgstr[0] "{} файл"
msgstr[1] "{} файла"
msgstr[2] "{} файлов"
PO
    } >"$1/po/ru.po"
    cat >"$1/src/app/a.cpp" <<'CODE'
// tr("Not a call", "in a comment")
void f(Language lang, int n) {
    show(tr("Copy"), tr(lang, "Copy"), trc("columns", "Accessed"), trf("{} of {}", 1, 2));
    show(trf("{name} saved", fmt::arg("name", "a")));
    show(trn(n, "{} file", "{} files", n), text_keyc("columns", "Accessed"));
    show("tr(\"Quoted\", \"Цитата\")");
}
CODE
}

make_tree "$WORK/clean"
"$python" "$check" "$WORK/clean" >"$WORK/clean.out" || fail "a tree that agrees fails: $(cat "$WORK/clean.out")"

# name | file | sed expression planting the fault | what the check must say
cases=(
    "a missing Russian text|po/ru.po|/^msgid \"Copy\"/,/^\$/d|'Copy' is missing from po/ru.po"
    "an empty Russian text|po/ru.po|s/^msgstr \"Копировать\"/msgstr \"\"/|'Copy' has no Russian text"
    "a placeholder dropped|po/ru.po|s/^msgstr \"из {1} — {0}\"/msgstr \"из {0}\"/|'{} of {}': the placeholders of 'из {0}' do not match the key's ({0} against {0}, {1})"
    "a placeholder respelled|po/ru.po|s/^msgstr \"из {1} — {0}\"/msgstr \"из {1:d} — {0}\"/|'{} of {}': the placeholders of 'из {1:d} — {0}' do not match"
    "a plural form respelled|po/ru.po|s/^msgstr\\[1\\] \"{} файла\"/msgstr[1] \"{:x} файла\"/|'{} file' form 1: the placeholders of '{:x} файла'"
    "a plural form missing|po/ru.po|/^msgstr\\[2\\]/d|'{} file' has 2 plural forms, the language 3"
    "a key only English has|po/en.po|\$a\\\\nmsgid \"Paste\"\\nmsgstr \"Paste\"|'Paste' is missing from po/ru.po"
    "a text the code names that no catalogue holds|src/app/a.cpp|s/tr(\"Copy\")/tr(\"Cut\")/|src/app/a.cpp:3: 'Cut' is not in po/en.po"
    "a context the catalogues lack|src/app/a.cpp|s/trc(\"columns\"/trc(\"rows\"/|src/app/a.cpp:3: 'Accessed' (context 'rows') is not in po/en.po"
    "a plural worded as one text|src/app/a.cpp|s/trf(\"{} of {}\", 1, 2)/trf(\"{} file\", 1)/|'{} file' is a plural entry in po/en.po: word it with trn"
    "a pair left in the code|src/app/a.cpp|s/tr(\"Copy\")/tr(\"Copy\", \"Копировать\")/|src/app/a.cpp:3: an English/Russian pair is left"
    "a formatted pair left in the code|src/app/a.cpp|s/trf(\"{} of {}\", 1, 2)/trf(\"{} of {}\", \"{} из {}\", 1, 2)/|src/app/a.cpp:3: an English/Russian pair is left"
    "a plural of old|src/app/a.cpp|s/show(\"tr/show(plural(n, \"a\", \"b\", \"в\", \"г\", \"д\"), \"tr/|src/app/a.cpp:6: plural(...) is a two-language form of old"
    "a broken catalogue|po/ru.po|s/^msgid \"Copy\"/msgid Copy/|po/ru.po:7: cannot read 'msgid Copy'"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name file expression expected <<<"$c"
    tree="$WORK/case"
    rm -rf "$tree"
    make_tree "$tree"
    sed -i -e "$expression" "$tree/$file"
    status=0
    "$python" "$check" "$tree" >"$WORK/out" 2>&1 || status=$?
    [ "$status" = 1 ] || fail "$name: not refused (status $status): $(cat "$WORK/out")"
    grep -qF -- "$expected" "$WORK/out" || fail "$name: the check said: $(cat "$WORK/out")"
done

# msgfmt reads the catalogues as translators' tools do: a format flag on a
# text whose translation does not fit it is refused there too.
make_tree "$WORK/msgfmt"
sed -i 's/^msgstr "{name} сохранён"/msgstr "{title} сохранён"/' "$WORK/msgfmt/po/ru.po"
status=0
"$python" "$check" "$WORK/msgfmt" >"$WORK/out" 2>&1 || status=$?
[ "$status" = 1 ] && grep -qF "po/ru.po: msgfmt --check:" "$WORK/out" && grep -qF "argument 'name' doesn't exist in 'msgstr'" "$WORK/out" || fail "msgfmt's check was not asked: $(cat "$WORK/out")"
echo "text catalogues: checked"
