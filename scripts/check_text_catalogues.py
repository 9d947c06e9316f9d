#!/usr/bin/env python3
"""Checks the text catalogues against each other and against the code:

- every key (context, English text) is in both po/en.po and po/ru.po, with a
  text in each, and a plural entry has every form of its language;
- each text's fmt placeholders are its English key's, in the same order
  (each plural form those of the singular or of the plural key);
- every literal key the code passes to tr, trc, trf, trfc, trn, trnc, msg,
  msgc, msgn, msgnc, text_key or text_keyc in src/ is in the catalogues (a trn key as a plural entry);
- no English/Russian pair of the old two-language forms is left in src/,
  tests/ or bench/;
- msgfmt --check accepts both files.

    check_text_catalogues.py SOURCE_DIR

Prints one "path:line: what" per fault and exits 1 when there is any."""
import pathlib
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import move_texts_to_catalogues as migration  # noqa: E402
import po_files  # noqa: E402
import text_calls  # noqa: E402

LANGUAGES = ("en", "ru")


def spelled(uses):
    if uses is None:
        return "no valid pattern"
    if not uses:
        return "none"
    return ", ".join("{" + a + (":" + style if style else "") + "}" for a, style in uses)


def catalogue_faults(cats):
    faults = []
    en, ru = cats["en"], cats["ru"]
    for code, cat in cats.items():
        others = [c for c in LANGUAGES if c != code]
        for key, entry in cat.entries.items():
            where = f"po/{code}.po:{entry.line}"
            name = repr(entry.msgid) + (f" (context {entry.msgctxt!r})" if entry.msgctxt is not None else "")
            for other in others:
                if key not in cats[other].entries:
                    faults.append(f"{where}: {name} is missing from po/{other}.po")
            if any(s == "" for s in entry.msgstr):
                faults.append(f"{where}: {name} has no {po_files.LANGUAGE_NAMES[code]} text")
            fields = po_files.argument_uses(entry.msgid)
            if entry.msgid_plural is None:
                allowed = [fields]
            else:
                allowed = [fields, po_files.argument_uses(entry.msgid_plural)]
                want = int(cat.header.get("Plural-Forms", "nplurals=2").split(";")[0].split("=")[1])
                if len(entry.msgstr) != want:
                    faults.append(f"{where}: {name} has {len(entry.msgstr)} plural forms, the language {want}")
                other_entry = (en if code == "ru" else ru).entries.get(key)
                if other_entry is not None and other_entry.msgid_plural != entry.msgid_plural:
                    faults.append(f"{where}: {name} has another plural key in the other catalogue")
            for i, text in enumerate(entry.msgstr):
                if text == "":
                    continue
                got = po_files.argument_uses(text)
                if got not in allowed:
                    form = f" form {i}" if entry.msgid_plural is not None else ""
                    faults.append(f"{where}: {name}{form}: the placeholders of {text!r} do not match the key's "
                                  f"({spelled(got)} against {' or '.join(spelled(a) for a in allowed)})")
    return faults


# function -> (index of the context argument or None, index of the key, plural)
KEYED = {
    "tr": (None, 0, False), "trf": (None, 0, False), "text_key": (None, 0, False),
    "trc": (0, 1, False), "trfc": (0, 1, False), "text_keyc": (0, 1, False),
    "trn": (None, 1, True), "trnc": (0, 2, True),
    "msg": (None, 0, False), "msgc": (0, 1, False), "msgn": (None, 1, True), "msgnc": (0, 2, True),
}


def code_faults(root, cats):
    faults = []
    for rel, path in migration.source_files(root):
        text = path.read_text(encoding="utf-8")
        for call in text_calls.find_calls(text):
            where = f"{rel}:{call.line}"
            kind = migration.classify(call)
            if kind is None:
                faults.append(f"{where}: {call.name}(...) is a two-language form of old: name the English text only")
                continue
            if kind != "":
                faults.append(f"{where}: an English/Russian pair is left: {call.arguments[0].text[:60]} ...; "
                              "run scripts/move_texts_to_catalogues.py")
                continue
            if not rel.startswith("src/") or call.name not in KEYED:
                continue
            ctx_at, key_at, plural = KEYED[call.name]
            args = call.arguments
            # An explicit language first (tr(lang, "Copy"), trc(lang, "ctx", "Copy")).
            if call.name in ("tr", "trc") and args and args[0].literal is None and len(args) == key_at + 2:
                args = args[1:]
            if len(args) <= key_at or args[key_at].literal is None:
                continue
            context = None
            if ctx_at is not None:
                if args[ctx_at].literal is None:
                    continue
                context = args[ctx_at].literal
            key = (context, args[key_at].literal)
            name = repr(key[1]) + (f" (context {context!r})" if context is not None else "")
            for code in LANGUAGES:
                entry = cats[code].entries.get(key)
                if entry is None:
                    faults.append(f"{where}: {name} is not in po/{code}.po")
                elif plural and (entry.msgid_plural is None or len(args) <= key_at + 1
                                 or entry.msgid_plural != args[key_at + 1].literal):
                    faults.append(f"{where}: {name} is no plural entry of po/{code}.po with that plural key")
                elif not plural and entry.msgid_plural is not None:
                    faults.append(f"{where}: {name} is a plural entry in po/{code}.po: word it with trn")
    return faults


def msgfmt_faults(root):
    msgfmt = shutil.which("msgfmt")
    if msgfmt is None:
        return ["msgfmt not found: install gettext (scripts/setup.sh)"]
    faults = []
    for code in LANGUAGES:
        run = subprocess.run([msgfmt, "--check", "-o", "/dev/null", str(root / "po" / f"{code}.po")],
                             capture_output=True, text=True)
        if run.returncode != 0:
            said = [line for line in run.stderr.splitlines() if "warning:" not in line]
            faults.append(f"po/{code}.po: msgfmt --check: " + "\n  ".join(said))
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1])
    cats = {}
    faults = []
    for code in LANGUAGES:
        try:
            text = (root / "po" / f"{code}.po").read_text(encoding="utf-8")
            cats[code] = po_files.parse(text, f"po/{code}.po")
        except OSError as e:
            faults.append(f"po/{code}.po: {e}")
        except po_files.PoError as e:
            faults.append(str(e))
    if not faults:
        faults += catalogue_faults(cats)
        faults += code_faults(root, cats)
        faults += msgfmt_faults(root)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
