#!/usr/bin/env python3
"""Generate marked-up Hungarian-looking text for benchmarks and manual tests.

The text reads like prose: sentences of words with accented letters, CR LF lines of
40-100 characters, paragraphs parted by an empty line, "#" letter-spaced spans and "$"
underlined spans of a few words, now and then a doubled "##" or "$$". The same seed gives
the same bytes. The default encoding is Windows-1250; --utf8 writes UTF-8 instead.

Large outputs are assembled from a pool of pre-built lines picked at random, written in
big blocks, so a gigabyte takes seconds rather than minutes.

Other shapes, for stress cases:
  --shape one-line     the prose without any line end (one huge line)
  --shape empty-lines  nothing but CR LF pairs
  --shape marks        one line of "a$" pairs: a mark every two bytes
  --shape dense        short words, a "#" or "$" about every seven bytes
  --shape plain        the prose without any markup
  --shape spaced       the prose without markup behind one "#": everything letter-spaced
  --shape mark-line    one line of short words, each followed by "$": a mark every ~4 bytes
  --shape short-lines  nothing but "abc" CR LF lines
  --shape short-lf     nothing but "abc" LF lines

Examples:
  gen_markup.py 100M -o big.txt
  gen_markup.py 1G -o huge.txt --seed 7
  gen_markup.py 64K --utf8 -o sample-utf8.txt
"""

import argparse
import random
import sys

ONSETS = ["", "b", "c", "cs", "d", "f", "g", "gy", "h", "j", "k", "l", "ly", "m", "n",
          "ny", "p", "r", "s", "sz", "t", "ty", "v", "z", "zs"]
VOWELS = ["a", "á", "e", "é", "i", "í", "o", "ó", "ö", "ő", "u", "ú", "ü", "ű",
          "a", "e", "e", "o", "i", "a"]
CODAS = ["", "", "", "", "k", "l", "n", "r", "s", "t", "z", "gy", "ny", "sz", "nk"]
COMMON = ["a", "az", "és", "hogy", "nem", "is", "egy", "meg", "de", "már", "még", "csak",
          "volt", "van", "ő", "mint", "ez", "azt", "ki", "mi", "úgy", "így", "vagy", "pedig"]
PUNCT = [".", ".", ".", ".", "!", "?", ";"]

BLOCK = 8 << 20  # bytes per write


def parse_size(text):
    units = {"": 1, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    t = text.strip().upper().removesuffix("B")
    suffix = t[-1] if t and t[-1] in "KMG" else ""
    number = t[:-1] if suffix else t
    try:
        value = int(float(number) * units[suffix])
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a size: {text!r} (e.g. 4096, 64K, 100M, 1G)")
    if value < 0:
        raise argparse.ArgumentTypeError("size must not be negative")
    return value


def make_vocabulary(rng, count):
    words = set()
    while len(words) < count:
        syllables = rng.choice([1, 2, 2, 2, 3, 3])
        w = "".join(rng.choice(ONSETS) + rng.choice(VOWELS) + rng.choice(CODAS)
                    for _ in range(syllables))
        words.add(w)
    return sorted(words)


def capital(word):
    return word[:1].upper() + word[1:]


def sentence_tokens(rng, vocab, markup=1.0):
    """One sentence as a list of tokens; markup wraps a few words at a time. `markup` scales
    how often: 0 gives plain prose."""
    n = rng.randint(4, 18)
    words = [rng.choice(COMMON) if rng.random() < 0.3 else rng.choice(vocab) for _ in range(n)]
    words[0] = capital(words[0])
    if rng.random() < 0.15:
        words[rng.randrange(n)] = str(rng.randint(1, 2024))
    for i in range(n - 1):
        if rng.random() < 0.08:
            words[i] += ","
    words[-1] += rng.choice(PUNCT)
    tokens = []
    i = 0
    while i < n:
        r = rng.random() / markup if markup > 0 else 1.0
        if r < 0.06 and i + 1 < n:
            k = min(n - i, rng.randint(1, 4))
            tokens.append("#" + " ".join(words[i:i + k]) + "#")
            i += k
        elif r < 0.13 and i + 1 < n:
            k = min(n - i, rng.randint(1, 4))
            tokens.append("$" + " ".join(words[i:i + k]) + "$")
            i += k
        elif r < 0.135:
            tokens.append(words[i] + "##")
            i += 1
        elif r < 0.14:
            tokens.append(str(rng.randint(2, 999)) + "$$")
            i += 1
        else:
            tokens.append(words[i])
            i += 1
    return tokens


def dense_tokens(rng, vocab):
    """Short words nearly all wrapped in markup: a "#" or "$" about every seven bytes."""
    tokens = []
    for _ in range(rng.randint(4, 18)):
        w = rng.choice(vocab)[:rng.randint(2, 5)]
        r = rng.random()
        if r < 0.17:
            tokens.append("$" + w + "$")
        elif r < 0.34:
            tokens.append("#" + w + "#")
        elif r < 0.37:
            tokens.append(w + rng.choice(["##", "$$"]))
        else:
            tokens.append(w)
    tokens[-1] += rng.choice(PUNCT)
    return tokens


def paragraph_lines(rng, vocab, style="text"):
    """A paragraph's lines, wrapped at a width of 40-100 characters."""
    width = rng.randint(40, 100)
    tokens = []
    for _ in range(rng.randint(2, 8)):
        if style == "dense":
            tokens.extend(dense_tokens(rng, vocab))
        else:
            tokens.extend(sentence_tokens(rng, vocab, 0.0 if style == "plain" else 1.0))
    lines, cur = [], ""
    for t in tokens:
        if cur and len(cur) + 1 + len(t) > width:
            lines.append(cur)
            cur = t
        else:
            cur = f"{cur} {t}" if cur else t
    if cur:
        lines.append(cur)
    return lines


def build_pool(rng, encoding, count, style="text"):
    """Encoded paragraphs, each ending with CR LF and an empty line."""
    vocab = make_vocabulary(rng, 4000)
    pool = []
    for _ in range(count):
        text = "\r\n".join(paragraph_lines(rng, vocab, style)) + "\r\n\r\n"
        pool.append(text.encode(encoding))
    return pool


def write_exact(out, blocks, size, filler_line):
    """Writes blocks until `size` bytes are reached; the last one is cut at a line end and the
    gap filled with ASCII so the total is exact and every character stays whole."""
    written = 0
    for block in blocks:
        room = size - written
        if room <= 0:
            break
        if len(block) > room:
            cut = block.rfind(b"\n", 0, room) + 1
            block = block[:cut]
            out.write(block)
            written += len(block)
            room = size - written
            while room > 0:
                line = filler_line(min(room, 100))
                out.write(line)
                room -= len(line)
            return
        out.write(block)
        written += len(block)


def ascii_line(n):
    if n == 1:
        return b"a"
    return b"x" * (n - 2) + b"\r\n"


def prose_blocks(rng, pool):
    avg = sum(map(len, pool)) / len(pool)
    per_block = max(1, int(BLOCK / avg))
    while True:
        yield b"".join(rng.choices(pool, k=per_block))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 epilog=__doc__.split("\n\n", 1)[1],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("size", type=parse_size, help="bytes to write: 4096, 64K, 100M, 1G")
    ap.add_argument("-o", "--output", default="-", help="output file (default: standard output)")
    ap.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    ap.add_argument("--utf8", action="store_true", help="write UTF-8 instead of Windows-1250")
    ap.add_argument("--shape", choices=["text", "one-line", "empty-lines", "marks", "dense", "plain",
                             "spaced", "mark-line", "short-lines", "short-lf"],
                    default="text", help="what to write (default: text)")
    args = ap.parse_args(argv)

    rng = random.Random(args.seed)
    encoding = "utf-8" if args.utf8 else "cp1250"
    out = sys.stdout.buffer if args.output == "-" else open(args.output, "wb")
    try:
        if args.shape in ("text", "dense", "plain"):
            pool = build_pool(rng, encoding, 3000, args.shape)
            write_exact(out, prose_blocks(rng, pool), args.size, ascii_line)
        elif args.shape == "spaced":
            out.write(b"#")
            pool = build_pool(rng, encoding, 3000, "plain")
            write_exact(out, prose_blocks(rng, pool), args.size - 1, ascii_line)
        elif args.shape == "mark-line":
            words = [w.encode(encoding) for w in make_vocabulary(rng, 4000) if len(w) <= 4]
            pieces = [b"".join(w[:rng.randint(1, 5)] + b"$" for w in rng.choices(words, k=64))
                      for _ in range(4096)]
            written, body = 0, max(0, args.size - 2)
            while written < body:
                block = b"".join(rng.choices(pieces, k=BLOCK // 256))[:body - written]
                while block and (block[-1] & 0xC0) == 0xC0:  # no character cut in two
                    block = block[:-1] + b"x"
                out.write(block)
                written += len(block)
            out.write(b"\r\n"[:args.size])
        elif args.shape == "short-lines":
            block = b"abc\r\n" * (BLOCK // 5)
            write_exact(out, iter(lambda: block, None), args.size, ascii_line)
        elif args.shape == "short-lf":
            block = b"abc\n" * (BLOCK // 4)
            write_exact(out, iter(lambda: block, None), args.size, ascii_line)
        elif args.shape == "one-line":
            # prose joined by blanks; cut at a blank so no UTF-8 character is split
            pool = [p.replace(b"\r\n", b" ") for p in build_pool(rng, encoding, 3000)]
            written = 0
            for block in prose_blocks(rng, pool):
                room = args.size - written
                if len(block) >= room:
                    cut = block.rfind(b" ", 0, room) + 1
                    out.write(block[:cut] + b"x" * (room - cut))
                    break
                out.write(block)
                written += len(block)
        elif args.shape == "empty-lines":
            block = b"\r\n" * (BLOCK // 2)
            write_exact(out, iter(lambda: block, None), args.size, ascii_line)
        else:  # marks: one line, a mark after every letter, ended by CR LF
            body = max(0, args.size - 2)
            block = b"a$" * (BLOCK // 2)
            while body > 0:
                piece = block[:body]
                out.write(piece)
                body -= len(piece)
            out.write(b"\r\n"[:args.size])
    finally:
        if out is not sys.stdout.buffer:
            out.close()
        else:
            out.flush()


if __name__ == "__main__":
    main()
