#!/usr/bin/env python3
"""szovegformazo-cli's exports read back: a table of markup cases written as HTML and ODT, parsed
again (html.parser; the ODT's content.xml through zipfile), and compared character by character
with which characters are underlined and which spaced. Also the --to errors, UTF-8 rows, tidy,
and that the text path loads no Qt.

The ODT is also read back by an office suite (soffice --headless --convert-to txt, skipped
with a message where it is not installed): exactly the characters of the text, blanks and all,
from a package that is whole (unzip -t, mimetype first and stored, every XML part well-formed).

usage: export_check.py CLI MODE    (MODE: readback, office, errors, utf8, tidy, noqt)
"""
import html.parser
import io
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

CLI = sys.argv[1]
MODE = sys.argv[2]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


# name, options, input bytes, expected lines: each character followed by "_" when underlined
# and "~" when spaced.
CASES = [
    ("spacing carries over a line end", [], b"#ab\r\ncd#e", ["a~b~", "c~d~e"]),
    ("underline ends with its line", [], b"a$b\r\nc$d", ["ab_", "cd_"]),
    ("open span runs to the end", [], b"a$bcd", ["ab_c_d_"]),
    ("two spans", [], b"a$bc$d$e$", ["ab_c_de_"]),
    ("doubled markers", [], b"a##b$$c", ["a#b$c"]),
    ("doubled hash inside spacing", [], b"#a##b#", ["a~#~b~"]),
    ("underlined and spaced", [], b"$#ab#$c", ["a_~b_~c"]),
    ("three dollars withdraw an earlier mark", [], b"$abc$$$d", ["abc$$d"]),
    ("utf-8", [], "$árvíz$ tűrő".encode(), ["á_r_v_í_z_ tűrő"]),
    ("windows-1250", [], b"$\xe1rv\xedz$ t\xfbr\xf5 \x8a", ["á_r_v_í_z_ tűrő Š"]),
    ("byte-order mark", [], b"\xef\xbb\xbf#\xc5\x91#", ["ő~"]),
    ("empty file", [], b"", []),
    ("nul and byte 26", [], b"a\0b\r\nc\x1ad\r\n", ["a\u2400b", "c"]),
    ("escaped characters", [], b"<&>\"'", ["<&>\"'"]),
    ("empty lines and blanks", [], b"a  b\r\n\r\n\tc\r\n", ["a  b", "", "\tc"]),
    ("every line end", [], b"a\rb\nc\r\nd", ["a", "b", "c", "d"]),
    ("plain view", ["--plain"], b"#a$b\x1a\r\n$$\r", ["#a$b\u241a", "$$"]),
]

# Blanks, tabs and controls where the document must keep each one; read back like the above
# (the web page's tidiness is the other cases' concern).
BLANK_CASES = [
    ("leading, trailing and repeated blanks", [], b" a  b   c \r\n   \r\n  x", [" a  b   c ", "   ", "  x"]),
    ("blanks around spans", [], b"a $ b $ c # d # e", ["a  _b_ _ c  ~d~ ~ e"]),
    ("spans of only blanks", [], b"a $ $ b$  $c# #d", ["a  _ b _ _c ~d"]),
    ("doubled markers among blanks", [], b" $$ ## $$", [" $ # $"]),
    ("tabs", [], b"\ta\t\tb \t c\t", ["\ta\t\tb \t c\t"]),
    ("control characters", [], b"a\x01b\x1f\x7fc\x0b", ["a\u2401b\u241f\u2421c\u240b"]),
    ("utf-8 with blanks", [], "  $ő  ű$ é ".encode(), ["  ő_ _ _ű_ é "]),
    ("windows-1250 with blanks", [], b"  $\xf5  \xfb$ \xe9 ", ["  ő_ _ _ű_ é "]),
    ("byte-order mark and a leading blank", [], b"\xef\xbb\xbf a $b$", [" a b_"]),
]


def run(args, data=None, stdout=subprocess.PIPE):
    return subprocess.run([CLI] + args, input=data, stdout=stdout, stderr=subprocess.PIPE)


class PageReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.inside = 0
        self.classes = []
        self.text = []

    def handle_starttag(self, tag, attrs):
        cls = dict(attrs).get("class", "") or ""
        if tag in ("wbr", "br"):
            return  # no end tag follows, and no character
        if tag == "div" and "szoveg" in cls.split():
            self.inside += 1
        elif self.inside:
            self.classes.append(cls.split())

    def handle_endtag(self, tag):
        if tag == "div" and self.inside:
            self.inside -= 1
        elif self.inside and self.classes:
            self.classes.pop()

    def handle_data(self, data):
        if not self.inside:
            return
        under = any("a" in c for c in self.classes)
        spaced = any("r" in c for c in self.classes)
        for ch in data:
            self.text.append(ch if ch == "\n" else ch + ("_" if under else "") + ("~" if spaced else ""))


def html_lines(page):
    reader = PageReader()
    reader.feed(page.decode("utf-8"))
    text = "".join(reader.text)
    return text.split("\n")


def odt_lines(path):
    ns = {
        "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
        "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
        "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
        "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    }
    q = lambda prefix, name: "{%s}%s" % (ns[prefix], name)
    with zipfile.ZipFile(path) as z:
        if z.read("mimetype") != b"application/vnd.oasis.opendocument.text":
            fail("%s: not an OpenDocument text" % path)
        root = ET.fromstring(z.read("content.xml"))
    styles = {}
    for st in root.iter(q("style", "style")):
        props = st.find(q("style", "text-properties"))
        under = spaced = False
        if props is not None:
            under = props.get(q("style", "text-underline-style"), "none") != "none"
            spacing = props.get(q("fo", "letter-spacing"), "normal")
            spaced = spacing not in ("normal", "0pt", "0")
        styles[st.get(q("style", "name"))] = (under, spaced)

    def walk(element, flags, out):
        if element.text:
            out.extend(ch + ("_" if flags[0] else "") + ("~" if flags[1] else "") for ch in element.text)
        for child in element:
            if child.tag == q("text", "span"):
                walk(child, styles.get(child.get(q("text", "style-name")), (False, False)), out)
            else:
                mark = ("_" if flags[0] else "") + ("~" if flags[1] else "")
                if child.tag == q("text", "s"):
                    out.extend([" " + mark] * int(child.get(q("text", "c"), "1")))
                elif child.tag == q("text", "tab"):
                    out.append("\t" + mark)
            if child.tail:
                out.extend(ch + ("_" if flags[0] else "") + ("~" if flags[1] else "") for ch in child.tail)

    lines = []
    for p in root.iter(q("text", "p")):
        out = []
        walk(p, (False, False), out)
        lines.append("".join(out))
    return lines


def same(got, expected):
    # One empty line and no line at all look alike on a page and in a document.
    norm = lambda lines: [] if lines == [""] else lines
    return norm(got) == norm(expected)


def readback(work):
    for name, opts, data, expected in CASES + BLANK_CASES:
        src = os.path.join(work, "in.txt")
        with open(src, "wb") as f:
            f.write(data)
        r = run(opts + ["--to", "html", src])
        if r.returncode != 0:
            fail("%s: html exit %d: %s" % (name, r.returncode, r.stderr.decode()))
        else:
            got = html_lines(r.stdout)
            if not same(got, expected):
                fail("%s: html read back %r, expected %r" % (name, got, expected))
        out = os.path.join(work, "out.odt")
        r = run(opts + ["--to", "odt", "-o", out, src])
        if r.returncode != 0:
            fail("%s: odt exit %d: %s" % (name, r.returncode, r.stderr.decode()))
        else:
            got = odt_lines(out)
            if not same(got, expected):
                fail("%s: odt read back %r, expected %r" % (name, got, expected))
        # Through standard input, the same page.
        r2 = run(opts + ["--to", "html", "-"], data=data)
        if r2.returncode != 0 or not same(html_lines(r2.stdout), expected):
            fail("%s: html from standard input differs" % name)


def shown(marked):
    """The characters of an expected line, its marks taken off."""
    out = []
    for ch in marked:
        if ch in "_~" and out:
            continue
        out.append(ch)
    return "".join(out)


def check_package(path, name):
    t = subprocess.run(["unzip", "-tq", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if t.returncode != 0:
        fail("%s: unzip -t: %s" % (name, t.stdout.decode(errors="replace")))
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        if not infos or infos[0].filename != "mimetype" or infos[0].compress_type != zipfile.ZIP_STORED \
                or infos[0].extra:
            fail("%s: mimetype is not first and stored: %r" % (name, infos[:1]))
        names = [i.filename for i in infos]
        for part in ["META-INF/manifest.xml", "styles.xml", "meta.xml", "content.xml"]:
            if part not in names:
                fail("%s: no %s" % (name, part))
        for part in names:
            if part.endswith(".xml"):
                try:
                    ET.fromstring(z.read(part))
                except ET.ParseError as e:
                    fail("%s: %s is not well-formed: %s" % (name, part, e))


def office(work):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        print("SKIP: no office suite to read the ODT back (Debian package libreoffice-writer-nogui)")
        return
    documents = []
    for number, (name, opts, data, expected) in enumerate(CASES + BLANK_CASES):
        src = os.path.join(work, "in%d.txt" % number)
        with open(src, "wb") as f:
            f.write(data)
        out = os.path.join(work, "case%d.odt" % number)
        r = run(opts + ["--to", "odt", "-o", out, src])
        if r.returncode != 0:
            fail("%s: odt exit %d: %s" % (name, r.returncode, r.stderr.decode()))
            continue
        check_package(out, name)
        documents.append((number, name, out, [shown(line) for line in expected]))
    # A profile of its own, so that an office suite already running elsewhere is not asked.
    texts = os.path.join(work, "texts")
    profile = "file://" + os.path.join(work, "profile")
    r = subprocess.run([soffice, "-env:UserInstallation=" + profile, "--headless", "--convert-to", "txt:Text",
                        "--outdir", texts] + [d[2] for d in documents],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    if r.returncode != 0:
        fail("soffice exit %d: %s" % (r.returncode, r.stdout.decode(errors="replace")))
    for number, name, _, expected in documents:
        path = os.path.join(texts, "case%d.txt" % number)
        if not os.path.exists(path):
            fail("%s: the office suite made no text" % name)
            continue
        with open(path, "rb") as f:
            text = f.read().decode("utf-8")
        text = text.removeprefix("\ufeff").replace("\r\n", "\n")
        got = text.split("\n")
        if got and got[-1] == "":
            got.pop()
        if not same(got, expected):
            fail("%s: office suite read back %r, expected %r" % (name, got, expected))


def tidy(work):
    if not shutil.which("tidy"):
        print("SKIP: tidy is not installed (Debian package tidy)")
        return
    for name, opts, data, _ in CASES + BLANK_CASES:
        src = os.path.join(work, "in.txt")
        with open(src, "wb") as f:
            f.write(data)
        page = os.path.join(work, "page.html")
        r = run(opts + ["--to", "html", "-o", page, src])
        if r.returncode != 0:
            fail("%s: html exit %d" % (name, r.returncode))
            continue
        t = subprocess.run(["tidy", "-errors", "-q", page], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if t.returncode >= 2 or t.stdout.strip():
            fail("%s: tidy says: %s" % (name, t.stdout.decode(errors="replace")))


def on_terminal(args):
    """Runs the tool with standard output on a pseudo-terminal; its status and standard error."""
    master, slave = pty.openpty()
    try:
        r = subprocess.run([CLI] + args, stdout=slave, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    finally:
        os.close(slave)
        os.close(master)
    return r


def errors(work):
    src = os.path.join(work, "in.txt")
    with open(src, "wb") as f:
        f.write(b"#ab# $cd$\r\n")
    cases = [
        # args, expected status, a piece of the message (empty: none expected), on a terminal
        (["--to", "bogus", src], 2, "unknown format bogus", False),
        (["--to"], 2, "--to needs a format", False),
        (["--to=", src], 2, "--to needs a format", False),
        (["--encoding-out=latin2", src], 2, "unknown output encoding", False),
        (["--to", "odt", src], 2, "binary format", True),
        (["--to", "pdf", src], 2, "binary format", True),
        (["--to", "text", src], 0, "", True),
        (["--to", "html", src], 0, "", True),
        (["--to", "pdf", "-o", os.path.join(work, "t.pdf"), src], 0, "", True),
        (["--to", "html", os.path.join(work, "missing.txt")], 1, "missing.txt", False),
        (["--to", "odt", "-o", os.path.join(work, "x.odt"), os.path.join(work, "missing.txt")], 1, "missing.txt", False),
        (["--to", "html", "-o", os.path.join(work, "no", "such", "x.html"), src], 1, "x.html", False),
    ]
    for args, status, message, terminal in cases:
        r = on_terminal(args) if terminal else run(args)
        err = r.stderr.decode(errors="replace")
        if r.returncode != status or (message and message not in err):
            fail("%s: status %d (%r), expected %d with %r" % (" ".join(args), r.returncode, err, status, message))
    if os.path.exists(os.path.join(work, "x.odt")):
        fail("a failed odt export left its file behind")
    # Every format through a pipe and into a file: what each must start with.
    for fmt, magic in [("text", b" a b"), ("html", b"<!DOCTYPE html>"), ("odt", b"PK"), ("pdf", b"%PDF-")]:
        r = run(["--to", fmt, src])
        if r.returncode != 0 or not r.stdout.startswith(magic):
            fail("--to %s into a pipe: status %d, starts %r" % (fmt, r.returncode, r.stdout[:16]))
        out = os.path.join(work, "every." + fmt)
        with open(out, "wb") as f:
            f.write(b"old")
        r = run(["--to", fmt, "-o", out, src])
        with open(out, "rb") as f:
            if r.returncode != 0 or not f.read().startswith(magic):
                fail("--to %s -o: status %d" % (fmt, r.returncode))
    # The PDF holds the rows the window shows.
    if shutil.which("pdftotext"):
        t = subprocess.run(["pdftotext", "-layout", os.path.join(work, "every.pdf"), "-"], stdout=subprocess.PIPE)
        if "a b" not in t.stdout.decode() or "--" not in t.stdout.decode():
            fail("the PDF lacks the rows: %r" % t.stdout[:200])
    # --help lists every option.
    r = run(["--help"])
    for option in ["--plain", "-o OUT", "--to FORMAT", "--utf8", "--encoding-out=utf-8", "--encoding-out=input"]:
        if option not in r.stdout.decode():
            fail("--help does not list %s" % option)


def utf8(work):
    src = os.path.join(work, "in.txt")
    cases = [
        # input, options, expected output
        (b"$\xe1rv\xedz$ t\xfbr\xf5\r\n", ["--utf8"], "árvíz tűrő\r\n-----\r\n".encode()),
        (b"$\xe1rv\xedz$ t\xfbr\xf5\r\n", ["--encoding-out=utf-8"], "árvíz tűrő\r\n-----\r\n".encode()),
        (b"$\xe1rv\xedz$ t\xfbr\xf5\r\n", [], b"\xe1rv\xedz t\xfbr\xf5\r\n-----\r\n"),
        ("$árvíz$\r\n".encode(), ["--utf8"], "árvíz\r\n-----\r\n".encode()),
        (b"#\xe1#\x00\x8a", ["--utf8"], " \xc3\xa1 \x00\xc5\xa0\r\n\r\n".encode("latin-1")),
        (b"#\xe1#\r\n\x1a\xf5", ["--plain", "--utf8"], "#á#\r\n\x1aő\r\n".encode()),
        ("ő\r\n".encode(), ["--plain", "--utf8"], "ő\r\n".encode()),
        # A character set forced by --encoding holds for UTF-8 rows too: valid UTF-8 read as
        # Windows-1250 comes out as its single bytes converted.
        ("$ő$\r\n".encode(), ["--encoding=windows-1250", "--utf8"], "Ĺ‘\r\n--\r\n".encode()),
        ("ő\r\n".encode(), ["--encoding=windows-1250", "--plain", "--utf8"], "Ĺ‘\r\n".encode()),
    ]
    for data, opts, expected in cases:
        with open(src, "wb") as f:
            f.write(data)
        for how in ("file", "stdin"):
            r = run(opts + [src]) if how == "file" else run(opts + ["-"], data=data)
            if r.returncode != 0 or r.stdout != expected:
                fail("%r %s (%s): %r, expected %r" % (data, opts, how, r.stdout, expected))
    # A UTF-8 terminal gets UTF-8 rows by default; --encoding-out=input keeps the bytes.
    with open(src, "wb") as f:
        f.write(b"\xf5\r\n")
    for opts, want in [([], "ő".encode()), (["--encoding-out=input"], b"\xf5")]:
        master, slave = pty.openpty()
        env = dict(os.environ, LC_ALL="C.UTF-8")
        subprocess.run([CLI] + opts + [src], stdout=slave, stderr=subprocess.DEVNULL, env=env)
        os.close(slave)
        got = b""
        try:
            while True:
                chunk = os.read(master, 4096)
                if not chunk:
                    break
                got += chunk
        except OSError:
            pass
        os.close(master)
        if not got.startswith(want):
            fail("on a UTF-8 terminal with %s: %r" % (opts, got))


def noqt(work):
    r = subprocess.run(["ldd", CLI], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        fail("ldd failed: %s" % r.stdout.decode())
    elif "Qt" in r.stdout.decode() or "libGL" in r.stdout.decode():
        fail("szovegformazo-cli links Qt: %s" % r.stdout.decode())


with tempfile.TemporaryDirectory() as work:
    {"readback": readback, "office": office, "tidy": tidy, "errors": errors, "utf8": utf8, "noqt": noqt}[MODE](work)
if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("%s: all passed" % MODE)
