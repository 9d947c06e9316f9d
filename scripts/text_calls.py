"""Finds the calls of the wording functions (tr, trf, trn, trc, trfc,
text_key and the old two-language forms) in C++ sources, with each argument's
source span and, for an argument made only of string literals, its value.

Used by the script that moves texts into the catalogues and by the check that
compares the code with them."""
import dataclasses
import re

WORDING_FUNCTIONS = {"tr", "trf", "trn", "trc", "trfc", "trnc", "text_key", "plural", "msg", "msgc", "msgn", "msgnc"}
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".inl"}

_SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'", "?": "?",
                   "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


@dataclasses.dataclass
class Token:
    kind: str  # "ident", "string", "char", "number", "punct"
    text: str
    start: int
    end: int
    value: str = ""  # the decoded text of a string literal


@dataclasses.dataclass
class Argument:
    start: int
    end: int
    text: str
    literal: str | None  # the value when the argument is only string literals


@dataclasses.dataclass
class Call:
    name: str
    start: int  # the name's offset
    open_paren: int
    close_paren: int
    line: int
    arguments: list


def _decode(body, raw):
    if raw:
        return body
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        nxt = body[i + 1]
        if nxt == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 2:])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + m.end()
        elif nxt in "01234567" and not (nxt == "0" and not body[i + 2:i + 3].isdigit()):
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + m.end()
        elif nxt == "u":
            out.append(chr(int(body[i + 2:i + 6], 16)))
            i += 6
        elif nxt == "U":
            out.append(chr(int(body[i + 2:i + 10], 16)))
            i += 10
        else:
            out.append(_SIMPLE_ESCAPES[nxt])
            i += 2
    text = "".join(out)
    # \x escapes spell bytes of UTF-8: put them back together.
    if any(0x80 <= ord(ch) <= 0xFF for ch in text):
        try:
            text = text.encode("latin-1").decode("utf-8")
        except (UnicodeEncodeError, UnicodeDecodeError):
            pass
    return text


_STRING_START = re.compile(r'(u8|u|U|L)?(R)?"')
_RAW_DELIMITER = re.compile(r'([^(\s]*)\(')
_NUMBER = re.compile(r"[0-9A-Za-z_.']+")
_IDENTIFIER = re.compile(r"[A-Za-z0-9_]+")
_SPACE = re.compile(r"[ \t\r\f\v]+")


def tokenize(text):
    """The tokens of a C++ source, comments and preprocessor lines left out
    (an #include's path is no text)."""
    tokens = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line_start = True
            i += 1
            continue
        if c.isspace():
            i += 1
            continue
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            continue
        if c == "#" and line_start:
            # Up to the end of the line, following backslash continuations.
            j = i
            while True:
                k = text.find("\n", j)
                if k < 0:
                    j = n
                    break
                if text[k - 1] == "\\":
                    j = k + 1
                    continue
                j = k
                break
            i = j
            continue
        line_start = False
        m = _STRING_START.match(text, i)
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            if m.group(2):
                d = _RAW_DELIMITER.match(text, m.end())
                delim = d.group(1)
                body_start = d.end()
                close = text.find(")" + delim + '"', body_start)
                end = close + len(delim) + 2
                tokens.append(Token("string", text[i:end], i, end, _decode(text[body_start:close], True)))
            else:
                j = m.end()
                while text[j] != '"':
                    j += 2 if text[j] == "\\" else 1
                end = j + 1
                tokens.append(Token("string", text[i:end], i, end, _decode(text[m.end():j], False)))
            i = end
            continue
        if c == "'":
            j = i + 1
            while text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            tokens.append(Token("char", text[i:j + 1], i, j + 1))
            i = j + 1
            continue
        if c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            m = _NUMBER.match(text, i)
            tokens.append(Token("number", m.group(0), i, m.end()))
            i = m.end()
            continue
        if c.isalpha() or c == "_":
            m = _IDENTIFIER.match(text, i)
            tokens.append(Token("ident", m.group(0), i, m.end()))
            i = m.end()
            continue
        for p in ("->", "::"):
            if text.startswith(p, i):
                tokens.append(Token("punct", p, i, i + 2))
                i += 2
                break
        else:
            tokens.append(Token("punct", c, i, i + 1))
            i += 1
    return tokens


_OPEN = {"(": ")", "[": "]", "{": "}"}


def find_calls(text, names=WORDING_FUNCTIONS):
    """Every call of one of `names` (not a member call, not another
    namespace's function), with its arguments split at the top-level commas."""
    if not re.search(r"\b(?:" + "|".join(sorted(names)) + r")\s*\(", text):
        return []
    tokens = tokenize(text)
    calls = []
    for k, tok in enumerate(tokens):
        if tok.kind != "ident" or tok.text not in names:
            continue
        if k + 1 >= len(tokens) or tokens[k + 1].text != "(":
            continue
        if k > 0:
            prev = tokens[k - 1].text
            if prev in (".", "->"):
                continue
            if prev == "::" and not (k > 1 and tokens[k - 2].text == "varnwick"):
                continue
            # A declaration or definition: a type name before it.
            if tokens[k - 1].kind == "ident" and prev not in ("return", "co_return", "case", "else", "throw"):
                continue
            if prev in ("&", "*", ">") and k > 1 and tokens[k - 2].kind == "ident" and tokens[k - 2].text in (
                    "string_view", "string", "auto", "TextKey"):
                continue
        depth = []
        args = []
        arg_tokens = []
        j = k + 1
        while True:
            t = tokens[j]
            if t.text in _OPEN:
                if depth:
                    arg_tokens.append(t)
                depth.append(_OPEN[t.text])
            elif depth and t.text == depth[-1]:
                depth.pop()
                if not depth:
                    if arg_tokens:
                        args.append(arg_tokens)
                    break
                arg_tokens.append(t)
            elif t.text == "," and len(depth) == 1:
                args.append(arg_tokens)
                arg_tokens = []
            else:
                arg_tokens.append(t)
            j += 1
        arguments = []
        for a in args:
            literal = None
            if all(t.kind == "string" for t in a):
                literal = "".join(t.value for t in a)
            arguments.append(Argument(a[0].start, a[-1].end, text[a[0].start:a[-1].end], literal))
        calls.append(Call(tok.text, tok.start, tokens[k + 1].start, tokens[j].start, text.count("\n", 0, tok.start) + 1,
                          arguments))
    return calls
