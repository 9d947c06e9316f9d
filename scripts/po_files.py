"""Reads and writes the text catalogues (gettext .po files) the way the
build, the check and the migration need them: entries keyed by (context,
English text), plural forms as a list. Obsolete entries ("#~") and comments
other than flags are left out on reading; the writer puts entries in a fixed
order so that a catalogue rewritten with the same content does not change."""
import dataclasses
import re

RUSSIAN_PLURAL_FORMS = ("nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : "
                        "n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);")
ENGLISH_PLURAL_FORMS = "nplurals=2; plural=(n != 1);"
LANGUAGE_NAMES = {"en": "English", "ru": "Russian"}
PLURAL_FORMS = {"en": ENGLISH_PLURAL_FORMS, "ru": RUSSIAN_PLURAL_FORMS}


@dataclasses.dataclass
class Entry:
    msgid: str
    msgstr: list  # one text, or one per plural form
    msgctxt: str | None = None
    msgid_plural: str | None = None
    flags: list = dataclasses.field(default_factory=list)
    line: int = 0

    @property
    def key(self):
        return (self.msgctxt, self.msgid)


@dataclasses.dataclass
class Catalogue:
    header: dict  # "Language", "Plural-Forms", ...
    entries: dict  # (context, msgid) -> Entry
    path: str = ""


class PoError(Exception):
    pass


_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def _unquote(s, where):
    if len(s) < 2 or s[0] != '"' or s[-1] != '"':
        raise PoError(f"{where}: a quoted text expected, found {s}")
    out = []
    body = s[1:-1]
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            if i + 1 >= len(body) or body[i + 1] not in _ESCAPES:
                raise PoError(f"{where}: unknown escape in {s}")
            out.append(_ESCAPES[body[i + 1]])
            i += 2
        elif c == '"':
            raise PoError(f"{where}: a bare quote inside {s}")
        else:
            out.append(c)
            i += 1
    return "".join(out)


def parse(text, path="<po>"):
    entries = {}
    header = None
    cur = {}
    field = None
    flags = []
    start = 0

    def finish():
        nonlocal cur, flags, header
        if not cur:
            flags = []
            return
        where = f"{path}:{start}"
        if "msgid" not in cur:
            raise PoError(f"{where}: an entry without msgid")
        strs = cur.get("msgstr")
        plural = cur.get("msgid_plural")
        if plural is not None:
            forms = [v for k, v in sorted((k, v) for k, v in cur.items() if isinstance(k, tuple))]
            if not forms:
                raise PoError(f"{where}: a plural entry without msgstr[0]")
            strs = forms
        elif strs is None:
            raise PoError(f"{where}: an entry without msgstr")
        else:
            strs = [strs]
        entry = Entry(cur["msgid"], strs, cur.get("msgctxt"), plural, flags, start)
        if entry.msgid == "" and entry.msgctxt is None:
            header = {}
            for line in strs[0].split("\n"):
                if ":" in line:
                    k, v = line.split(":", 1)
                    header[k.strip()] = v.strip()
        else:
            if entry.key in entries:
                raise PoError(f"{where}: a second entry for {entry.msgid!r}"
                              + (f" in context {entry.msgctxt!r}" if entry.msgctxt is not None else ""))
            entries[entry.key] = entry
        cur = {}
        flags = []

    for n, raw in enumerate(text.split("\n"), 1):
        line = raw.strip()
        if not line:
            finish()
            field = None
            continue
        if line.startswith("#~"):
            continue
        if line.startswith("#,"):
            finish()
            flags = [f.strip() for f in line[2:].split(",") if f.strip()]
            start = n
            continue
        if line.startswith("#"):
            continue
        m = re.match(r'(msgctxt|msgid_plural|msgid|msgstr(?:\[(\d+)\])?)\s+(".*")$', line)
        if m:
            name = m.group(1)
            if name in ("msgctxt", "msgid") and ("msgstr" in cur or any(isinstance(k, tuple) for k in cur)):
                finish()
            if not cur:
                start = n
            if m.group(2) is not None:
                field = ("msgstr", int(m.group(2)))
            else:
                field = name
            if field in cur:
                raise PoError(f"{path}:{n}: {name} twice in one entry")
            cur[field] = _unquote(m.group(3), f"{path}:{n}")
            continue
        if line.startswith('"') and field is not None:
            cur[field] += _unquote(line, f"{path}:{n}")
            continue
        raise PoError(f"{path}:{n}: cannot read {raw!r}")
    finish()
    return Catalogue(header or {}, entries, path)


def read(path):
    with open(path, encoding="utf-8") as f:
        return parse(f.read(), str(path))


def _quote(s):
    out = s.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t").replace("\r", "\\r")
    parts = out.split("\n")
    if len(parts) == 1:
        return f'"{out}"'
    lines = [p + "\\n" for p in parts[:-1]]
    if parts[-1]:
        lines.append(parts[-1])
    return '""\n' + "\n".join(f'"{line}"' for line in lines)


def entry_order(entry):
    return (entry.msgid.casefold(), entry.msgid, entry.msgctxt or "")


def format_catalogue(cat, language):
    header_fields = [
        ("Project-Id-Version", "Varnwick"),
        ("Language", language),
        ("MIME-Version", "1.0"),
        ("Content-Type", "text/plain; charset=UTF-8"),
        ("Content-Transfer-Encoding", "8bit"),
        ("Plural-Forms", cat.header.get("Plural-Forms", PLURAL_FORMS.get(language, ENGLISH_PLURAL_FORMS))),
    ]
    out = [f"# The texts of Varnwick's interface: {LANGUAGE_NAMES.get(language, language)}.",
           "# The key (msgid) is the English text the code names; msgctxt tells apart",
           "# one English text that reads two ways in another language.",
           'msgid ""', 'msgstr ""']
    out += [f'"{k}: {v}\\n"' for k, v in header_fields]
    for entry in sorted(cat.entries.values(), key=entry_order):
        out.append("")
        if entry.flags:
            out.append("#, " + ", ".join(entry.flags))
        if entry.msgctxt is not None:
            out.append("msgctxt " + _quote(entry.msgctxt))
        out.append("msgid " + _quote(entry.msgid))
        if entry.msgid_plural is not None:
            out.append("msgid_plural " + _quote(entry.msgid_plural))
            for i, s in enumerate(entry.msgstr):
                out.append(f"msgstr[{i}] " + _quote(s))
        else:
            out.append("msgstr " + _quote(entry.msgstr[0]))
    return "\n".join(out) + "\n"


def write(path, cat, language):
    with open(path, "w", encoding="utf-8") as f:
        f.write(format_catalogue(cat, language))


_FIELD = re.compile(r"\{\{|\}\}|\{([^{}]*)\}|[{}]")


def placeholders(text):
    """The fmt replacement fields of a pattern in order ("{}", "{0}",
    "{:.1f}", "{name}"), or None when the text is no valid pattern."""
    fields = []
    for m in _FIELD.finditer(text):
        tok = m.group(0)
        if tok in ("{{", "}}"):
            continue
        if m.group(1) is None:
            return None
        fields.append(m.group(0))
    return fields


def argument_uses(text):
    """The arguments a pattern formats, each as (argument, the style after its colon), in
    argument order: "{} of {}" and "{1} из {0}" both use arguments 0 and 1, so
    a translation may reorder them but not drop, add or respell one. None
    when the text is no valid pattern."""
    fields = placeholders(text)
    if fields is None:
        return None
    uses = []
    auto = 0
    numbered = False
    for f in fields:
        name, _, style = f[1:-1].partition(":")
        name = name.strip()
        if name == "":
            if numbered:
                return None
            uses.append((f"{auto}", style))
            auto += 1
        else:
            if name.isdigit():
                if auto:
                    return None
                numbered = True
            uses.append((name, style))
    return sorted(uses)
