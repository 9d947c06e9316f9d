#!/usr/bin/env python3
"""Moves the English/Russian text pairs written at call sites into the
catalogues po/en.po and po/ru.po and rewrites each call to name its English
text only:

    tr("Copy", "Копировать")              -> tr("Copy")
    tr(lang, "Copy", "Копировать")        -> tr(lang, "Copy")
    trf("{} files", "{} файлов", n)       -> trf("{} files", n)
    text_key("Copy", "Копировать")        -> text_key("Copy")

An English text that reads two ways in Russian keeps its most used reading
without a context; each other reading gets a context named after the file
that uses it (tr -> trc, trf -> trfc, text_key -> text_keyc). Entries already
in the catalogues are kept as they are, so the script can run again after
more pairs arrive; the catalogues are written in a fixed order.

    move_texts_to_catalogues.py [SOURCE_DIR] [--dry-run]

Prints what it changed and every call it could not convert (path:line)."""
import argparse
import collections
import dataclasses
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import po_files  # noqa: E402
import text_calls  # noqa: E402

SCANNED = ("src", "tests", "bench")
# The wording functions themselves: their declarations and bodies are no call sites.
RUNTIME_FILES = {
    "src/domain/language.hpp", "src/app/language.hpp", "src/app/language_format.hpp",
    "src/domain/text_key.hpp", "src/domain/text_catalogue.hpp", "src/domain/message.hpp",
}


@dataclasses.dataclass
class Pair:
    path: str
    call: object
    english: str
    russian: str
    kind: str  # "tr", "tr_language", "trf", "text_key"
    context: str | None = None


def needed_arguments(fields):
    auto = 0
    highest = -1
    names = set()
    for f in fields:
        name = f[1:-1].split(":", 1)[0]
        if name == "":
            auto += 1
        elif name.isdigit():
            highest = max(highest, int(name))
        else:
            names.add(name)
    return max(auto, highest + 1) + len(names)


def classify(call):
    """(kind, index of the English argument) of a two-language call, None for
    one of the old two-language forms that is no literal pair (plural(...), or
    a trf whose arguments do not tell), "" for any other call."""
    a = call.arguments
    lit = [x.literal is not None for x in a]
    if call.name == "plural":
        return None
    if call.name == "text_key" and len(a) == 2 and all(lit):
        return ("text_key", 0)
    if call.name == "tr":
        if len(a) == 2 and all(lit):
            return ("tr", 0)
        if len(a) == 3 and not lit[0] and lit[1] and lit[2]:
            return ("tr_language", 1)
    if call.name == "trf" and len(a) >= 2 and lit[0] and lit[1]:
        f0 = po_files.placeholders(a[0].literal)
        f1 = po_files.placeholders(a[1].literal)
        if f0 is None or f1 is None:
            return None
        need = needed_arguments(f0)
        if len(a) - 2 == need and needed_arguments(f1) == need:
            return ("trf", 0)
        if len(a) - 1 == need:
            return ""
        return None
    return ""


def source_files(root):
    for top in SCANNED:
        for p in sorted((root / top).rglob("*")):
            rel = p.relative_to(root).as_posix()
            if p.suffix in text_calls.SOURCE_SUFFIXES and p.is_file() and rel not in RUNTIME_FILES:
                yield rel, p


def load(path, language):
    if path.exists():
        return po_files.read(path)
    return po_files.Catalogue({"Plural-Forms": po_files.PLURAL_FORMS[language]}, {}, str(path))


def assign_contexts(pairs, russian):
    """Gives each pair the context of its reading: the reading already in the
    Russian catalogue keeps its context, the most used new reading of an
    English text with no context-free entry yet takes none, the others one
    named after the first file that uses them."""
    by_english = collections.defaultdict(list)
    for p in pairs:
        by_english[p.english].append(p)
    for english, group in by_english.items():
        known = {e.msgstr[0]: e.msgctxt for e in russian.entries.values()
                 if e.msgid == english and e.msgid_plural is None}
        taken = {e.msgctxt for e in russian.entries.values() if e.msgid == english}
        readings = collections.OrderedDict()
        for p in group:
            readings.setdefault(p.russian, []).append(p)
        fresh = [r for r in readings if r not in known]
        if None not in taken and fresh:
            most = max(fresh, key=lambda r: len(readings[r]))  # the first of equals wins
            known[most] = None
            taken.add(None)
        for r in fresh:
            if r in known:
                continue
            stem = pathlib.PurePosixPath(readings[r][0].path).stem
            name, n = stem, 2
            while name in taken:
                name, n = f"{stem}_{n}", n + 1
            known[r] = name
            taken.add(name)
        for r, ps in readings.items():
            for p in ps:
                p.context = known[r]


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def rewrite(text, pairs):
    """The source with each pair's call in its one-language form."""
    for p in sorted(pairs, key=lambda p: p.call.start, reverse=True):
        c = p.call
        a = c.arguments
        if p.kind == "tr_language":
            english, russian = a[1], a[2]
        else:
            english, russian = a[0], a[1]
        text = text[:english.end] + text[russian.end:]
        if p.context is not None:
            text = text[:english.start] + quoted(p.context) + ", " + text[english.start:]
            new_name = {"tr": "trc", "tr_language": "trc", "trf": "trfc", "text_key": "text_keyc"}[p.kind]
            text = text[:c.start] + new_name + text[c.start + len(c.name):]
    return text


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("source_dir", nargs="?", default=str(pathlib.Path(__file__).resolve().parent.parent))
    ap.add_argument("--dry-run", action="store_true")
    args = ap.parse_args()
    root = pathlib.Path(args.source_dir)
    po_dir = root / "po"
    english = load(po_dir / "en.po", "en")
    russian = load(po_dir / "ru.po", "ru")

    pairs = []
    texts = {}
    left = []
    for rel, path in source_files(root):
        text = path.read_text(encoding="utf-8")
        for call in text_calls.find_calls(text):
            kind = classify(call)
            if kind == "":
                continue
            if kind is None:
                left.append(f"{rel}:{call.line}: {' '.join(text[call.start:call.close_paren + 1].split())[:140]}")
                continue
            k, i = kind
            pairs.append(Pair(rel, call, call.arguments[i].literal, call.arguments[i + 1].literal, k))
            texts[rel] = text

    assign_contexts(pairs, russian)
    by_file = collections.defaultdict(list)
    for p in pairs:
        by_file[p.path].append(p)
        key = (p.context, p.english)
        formatted = p.kind == "trf" or (key in english.entries and "python-brace-format" in english.entries[key].flags)
        flags = ["python-brace-format"] if formatted else []
        if key not in english.entries:
            english.entries[key] = po_files.Entry(p.english, [p.english], p.context, None, flags)
        if key not in russian.entries:
            russian.entries[key] = po_files.Entry(p.english, [p.russian], p.context, None, flags)
        for cat in (english, russian):
            if formatted and "python-brace-format" not in cat.entries[key].flags:
                cat.entries[key].flags.append("python-brace-format")

    contexts = sorted({(p.english, p.context) for p in pairs if p.context is not None})
    if not args.dry_run:
        for rel, ps in by_file.items():
            (root / rel).write_text(rewrite(texts[rel], ps), encoding="utf-8")
        po_dir.mkdir(exist_ok=True)
        po_files.write(po_dir / "en.po", english, "en")
        po_files.write(po_dir / "ru.po", russian, "ru")

    print(f"{len(pairs)} calls in {len(by_file)} files; catalogue: {len(russian.entries)} entries, "
          f"{sum(1 for e in russian.entries.values() if e.msgctxt is not None)} with a context, "
          f"{sum(1 for e in russian.entries.values() if e.msgid_plural is not None)} plural")
    for english_text, context in contexts:
        print(f"context {context!r}: {english_text!r}")
    if left:
        print(f"{len(left)} calls left as they are (no literal pair):")
        for line in left:
            print("  " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
