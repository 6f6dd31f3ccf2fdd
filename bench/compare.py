#!/usr/bin/python3
"""Side-by-side speed of the plug-in's methods against their peers, in one run.

Each job times one method of ours (bench/compare_ours: the host function
called directly, as a host calls it, its result made and released) and one
peer doing the same job on the same bytes: a Python function timed inside
this Python process (Debian's own python3, with python3-jellyfish and
python3-levenshtein), a C or C++ library timed by bench/compare_peers
(libxml2, GMime 3, OpenSSL, libsodium, libcurl, ICU, iconv, fmt,
std::to_chars, std::string_view::find, rapidfuzz-cpp; installed by
scripts/install-deps.sh --peers, and its rows left out when that program was
not built), a native job of compare_ours (memcpy, a byte-by-byte loop), a
floor (the copies that a result of that size costs at least), or the same
method built from an earlier commit (--baseline). The similarity rows against
rapidfuzz compare kernels: ours and rapidfuzz's on the same units.

Where ours and the peer do the same job, their outputs are compared once
before the timing, and the report says how they differ where they do (for
example libxml2 keeps the apostrophe); an output that differs in a way not
known is reported, and makes the exit status 1.

Ours and the peer alternate, several rounds, each round taking every job in
turn, so that a passing slowdown of the machine falls on one round of many
jobs rather than on every round of one; the median of each side counts. Both
sides run on one processor (--cpu, by default the highest this process may
use), so that a processor that is slower than the others for a while slows
both alike. The table goes to standard output and, with --write, to
docs/performance.md with the machine and the date, and every target named in
the project's issues is checked.

    bench/compare.py [--build DIR] [--rounds N] [--seconds S] [--only TEXT]
                     [--baseline REV] [--cpu N] [--write]
"""

import argparse
import binascii
import datetime
import html
import json
import os
import platform
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The commit before the frame and call path were reworked: what "today" means
# in the targets of the call path.
DEFAULT_BASELINE = "ee86797"

SIZES = {"16 B": 16, "1 KiB": 1024, "1 MiB": 1 << 20}


# ---- Inputs -------------------------------------------------------------------

def random_bytes(n, seed):
    return random.Random(seed).randbytes(n)


def repeat_to(unit, n):
    return (unit * (n // len(unit) + 1))[:n]


def cut_utf8(data, n):
    """The first n bytes of UTF-8 text, shortened to a whole character."""
    data = data[:n]
    while data and (data[-1] & 0xC0) == 0x80:
        data = data[:-1]
    if data and data[-1] >= 0xC0:
        data = data[:-1]
    return data


MIXED_DOCUMENT = ("<p>Fish &amp; Chips at the caf\u00e9: 10\u20ac, \"quoted\" & 'single'.</p>\n"
                  "Plain text runs for a while without anything that needs a reference at all. "
                  "\u00c0 bient\u00f4t \u2014 \u4e2d\u6587 \U0001F600 <br/>\n").encode()
MAIL_BODY = ("Dear customer,\r\nthank you for your order of 12 items \u2014 total \u20ac 149,90.\r\n"
             "The parcel will reach you within 3 days; tracking number = ZQ-4412-889.\r\n"
             "Kind regards   \r\n\tThe shop team \u00e0 Z\u00fcrich\r\n").encode()
QUERY_STRING = "q=caf\u00e9 au lait&lang=fr-CH&page=2&sort=price+asc&filter=(a|b)/c~d".encode()
WESTERN_TEXT = ("Cr\u00e8me br\u00fbl\u00e9e, smørrebrød und Gr\u00fc\u00dfe aus K\u00f6ln \u2014 "
                "\u201eZitat\u201c, 10\u20ac, \u2122 et \u0153uvre. ").encode()
SQL_SCRIPT = ("INSERT INTO t (name, active, note) VALUES ('O''Brien', TRUE, \"x\");\n"
              "UPDATE t SET active = FALSE WHERE name = 'true' AND flag = TRUE ;\n"
              "SELECT * FROM t WHERE a = TRUE AND b = false ORDER BY c;\n").encode()


class Inputs:
    """Input files, written once per run into a temporary folder."""

    def __init__(self, folder):
        self.folder = folder
        self.files = {}

    def file(self, name, data):
        if name not in self.files:
            path = os.path.join(self.folder, name.replace(" ", "_").replace("/", "_"))
            with open(path, "wb") as f:
                f.write(data)
            self.files[name] = (path, data)
        return self.files[name]


# ---- Jobs ---------------------------------------------------------------------

class Job:
    """One comparison: our side on `args` against `peer`.

    ours: what is timed for us: ("method", NAME), the host function of the
          method (the default, from `method`), ("native", JOB) of compare_ours,
          or ("peers", JOB) of compare_peers (our similarity kernels).
    args: argument texts of both programs, with {NAME} standing for input files.
    peer: ("python", callable on `data`, description), ("native", compare_ours
          job, description), ("peers", compare_peers job, description) or
          ("baseline", None, description): our side built from the baseline.
    target: the ratio peer time / our time that the row must reach, if any.
    check: for a peer that does the same job, check(ours, peer, job) on the two
           outputs' bytes: a note on how they differ ("same" when they do not),
           or Mismatch.
    """

    def __init__(self, group, name, method, args, data, peer, target=None, check=None, ours=None):
        self.group, self.name, self.method, self.args = group, name, method, args
        self.data, self.peer, self.target, self.check = data, peer, target, check
        self.ours = ours or ("method", method)


# ---- Output checks --------------------------------------------------------------

class Mismatch(Exception):
    pass


def first_difference(ours, peer):
    n = min(len(ours), len(peer))
    i = next((k for k in range(n) if ours[k] != peer[k]), n)
    return (f"from byte {i} on: ours {ours[i:i + 24]!r}, the peer {peer[i:i + 24]!r} "
            f"(lengths {len(ours)} and {len(peer)})")


def same(ours, peer, job=None):
    if ours != peer:
        raise Mismatch(first_difference(ours, peer))
    return "same"


def same_except(notes):
    return "same" if not notes else "same, except that " + "; ".join(notes)


def check_libxml2(ours, peer, job):
    notes = []
    if b"&#39;" in ours and b"'" in peer:
        ours = ours.replace(b"&#39;", b"'")
        notes.append("libxml2 keeps ' (ours: &#39;)")

    def join_pair(m):
        high, low = int(m[1]), int(m[2])
        if 0xD800 <= high < 0xDC00 and 0xDC00 <= low < 0xE000:
            return b"&#%d;" % (0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00))
        return m[0]
    joined = re.sub(rb"&#(\d+);&#(\d+);", join_pair, ours)
    if joined != ours:
        ours = joined
        notes.append("it writes one reference for a character beyond U+FFFF (ours: one per UTF-16 unit)")
    same(ours, peer)
    return same_except(notes)


LINE_BREAK = re.compile(rb"\r\n|\n\r|\r|\n")


def longest_line(text):
    return max((len(line) for line in LINE_BREAK.split(text)), default=0)


def check_qp_encode(ours, peer, job):
    """Both must decode to the input: ours with each line break as CR LF, GMime's with CR LF as LF."""
    data = job.data
    same(binascii.a2b_qp(ours), LINE_BREAK.sub(b"\r\n", data))
    same(binascii.a2b_qp(peer), data.replace(b"\r\n", b"\n"))
    if ours == peer:
        return "same"
    notes = [f"lines of up to {longest_line(peer)} characters (ours {longest_line(ours)})"]
    if b"\n" in data:
        notes.append("LF line breaks" + (", a CR LF of the input as LF" if b"\r\n" in data else "") +
                     (", a lone CR as =0D" if b"=0D" in peer else "") + " (ours: every line break as CR LF)")
    return "both decode to the input; GMime writes " + ", ".join(notes)


def check_qp_decode(ours, peer, job):
    if ours == peer:
        return "same"
    a, b = LINE_BREAK.sub(b"\n", ours), LINE_BREAK.sub(b"\n", peer)
    notes = ["GMime keeps each line break as it was (ours: LF)"]
    if a != b:
        # A CR right after a soft line break "=" LF: ours takes LF CR as the soft break's line
        # break, GMime keeps the CR. Then GMime's text has one more line break for each.
        extra = job.data.count(b"=\n\r")
        i = j = skipped = 0
        while i < len(a) and j < len(b):
            if a[i] == b[j]:
                i, j = i + 1, j + 1
            elif b[j] == 0x0A and skipped < extra:
                j, skipped = j + 1, skipped + 1
            else:
                break
        rest = b[j:]
        if i != len(a) or skipped + len(rest) != extra or rest.strip(b"\n"):
            same(a, b)
        notes.append(f"it reads a CR after a soft line break (=, LF) as a line break of its own, "
                     f"{extra} times here (ours: LF CR is the soft break's line break)")
    return same_except(notes)


def check_lower_hex(ours, peer, job):
    same(ours, peer.upper())
    return "same, in lower case"


def check_curl_escape(ours, peer, job):
    """The same text once the characters that one side keeps and the other escapes are set apart."""
    def kept(text):
        return set(re.sub(rb"%[0-9A-F]{2}", b"", text))
    only_ours, only_peer = sorted(kept(ours) - kept(peer)), sorted(kept(peer) - kept(ours))
    for c in only_ours:
        peer = peer.replace(b"%%%02X" % c, bytes([c]))
    for c in only_peer:
        ours = ours.replace(b"%%%02X" % c, bytes([c]))
    same(ours, peer)
    notes = []
    if only_ours:
        notes.append("curl escapes " + " ".join(chr(c) for c in only_ours))
    if only_peer:
        notes.append("it keeps " + " ".join(chr(c) for c in only_peer))
    return same_except(notes)


def check_utf16_peer(ours, peer, job):
    """A peer that writes UTF-16 where ours gives UTF-8."""
    same(ours, peer.decode("utf-16-le").encode())
    return "same (its UTF-16 read as UTF-8)"


def strzqt_cut(fixed99):
    """StrZQT's text from the %.99f text of the same number."""
    def fewer_zeros(t):
        return t.rstrip("0") + "0" if "." in t and t.endswith("0") else t
    text = fewer_zeros(fixed99.decode())
    whole, _, fraction = text.partition(".")
    count = sum(1 for c in whole if c != "0")
    if count >= 15:
        return whole.encode()
    first = next((i for i, c in enumerate(fraction) if c != "0"), len(fraction))
    return fewer_zeros(whole + "." + fraction[:first + 15 - count]).encode()


def check_strzqt(ours, peer, job):
    same(ours, strzqt_cut(peer))
    return "same once cut as StrZQT cuts (15 significant digits)"


MIB = 1 << 20


def text_jobs(inputs, jobs):
    """HTML entities and tags against Python, libxml2 and the baseline."""
    for size_name, n in SIZES.items():
        doc = cut_utf8(repeat_to(MIXED_DOCUMENT, n), n)
        path, data = inputs.file(f"document {size_name}", doc)
        text = data.decode()
        escaped = html.escape(text)
        epath, edata = inputs.file(f"escaped document {size_name}", escaped.encode())
        jobs.append(Job("HTML", f"EncodingToHTMLZQT, document {size_name}", "EncodingToHTMLZQT",
                        [f"file:{path}"], text, ("python", html.escape, "html.escape")))
        jobs.append(Job("HTML", f"DecodingFromHTMLZQT, escaped document {size_name}", "DecodingFromHTMLZQT",
                        [f"file:{epath}"], escaped, ("python", html.unescape, "html.unescape")))
        mib = n == MIB
        jobs.append(Job("HTML", f"EncodingToHTMLZQT, document {size_name}", "EncodingToHTMLZQT",
                        [f"file:{path}"], None, ("baseline", None, "before"), target=(3 if mib else None)))
        jobs.append(Job("HTML", f"DecodingFromHTMLZQT, escaped document {size_name}", "DecodingFromHTMLZQT",
                        [f"file:{epath}"], None, ("baseline", None, "before"), target=(3 if mib else None)))
        jobs.append(Job("HTML", f"RemoveHTMLTagsZQT, document {size_name}", "RemoveHTMLTagsZQT",
                        [f"file:{path}"], None, ("baseline", None, "before"), target=(5 if mib else None)))
        ppath, _ = inputs.file(f"page {size_name}", cut_utf8(bench_data("page.html", n + 4), n))
        for kind, p in (("document", path), ("HTML page", ppath)):
            jobs.append(Job("HTML", f"EncodingToHTMLZQT, {kind} {size_name}", "EncodingToHTMLZQT", [f"file:{p}"],
                            None, ("peers", "libxml2:htmlEncodeEntities", "libxml2 htmlEncodeEntities"),
                            target=1.0 if n == 16 else 1.2, check=check_libxml2))


# Latin-1-range text: every character below U+0100.
LATIN1_TEXT = ("Cr\u00e8me br\u00fbl\u00e9e, sm\u00f8rrebr\u00f8d und Gr\u00fc\u00dfe aus K\u00f6ln, "
               "\u00abZitat\u00bb, 10\u00a3, \u00a9 \u00c6sop, \u00e0 bient\u00f4t; ").encode()


def cjk_text(n, seed):
    """About n bytes of UTF-8 CJK text: ideographs from U+4E00 with a comma or full stop now and then."""
    rng = random.Random(seed)
    units = []
    for _ in range(n // 3 + 1):
        units.append("\u3002" if rng.randrange(16) == 0 else "\uff0c" if rng.randrange(12) == 0 else
                     chr(0x4E00 + rng.randrange(20000)))
    return "".join(units).encode()


def conversion_jobs(inputs, jobs):
    """The runtime's conversions between UTF-8 and UTF-16, which every call pays, against ICU's."""
    for size_name, n in SIZES.items():
        texts = (("Latin-1 text", cut_utf8(repeat_to(LATIN1_TEXT, n), n)),
                 ("CJK text", cut_utf8(cjk_text(n, 7), n)),
                 ("prose", prose(n, 1)),
                 ("document", cut_utf8(repeat_to(MIXED_DOCUMENT, n), n)))
        for kind, utf8 in texts:
            path, _ = inputs.file(f"{kind} {size_name}", utf8)
            upath, _ = inputs.file(f"{kind} UTF-16 {size_name}", utf8.decode().encode("utf-16-le"))
            mib = n == MIB
            jobs.append(Job("Host", f"REALConvertString UTF-8 to UTF-16, {kind} {size_name}", None,
                            [f"file:{path}"], None, ("peers", "icu:u_strFromUTF8", "ICU u_strFromUTF8"),
                            target=1.5 if mib and kind in ("document", "CJK text") else None, check=same,
                            ours=("native", "REALConvertString")))
            jobs.append(Job("Host", f"REALConvertString UTF-16 to UTF-8, {kind} {size_name}", None,
                            [f"file:{upath}:UTF16"], None, ("peers", "icu:u_strToUTF8", "ICU u_strToUTF8"),
                            target=2.0 if mib and kind != "document" else None, check=same,
                            ours=("native", "REALConvertString:UTF8")))
            if kind == "document":
                jobs.append(Job("Host", f"REALConvertString UTF-8 to UTF-16, document {size_name}", None,
                                [f"file:{path}"], None, ("baseline", None, "before"),
                                ours=("native", "REALConvertString")))


# The five bytes that Windows-1252 leaves undefined, which Python's decoder
# refuses; the decoders' random bytes leave them out, so that it reads them.
CP1252_UNDEFINED = (0x81, 0x8D, 0x8F, 0x90, 0x9D)


def code_page_jobs(inputs, jobs):
    defined = bytes(b for b in range(256) if b not in CP1252_UNDEFINED)
    for size_name, n in SIZES.items():
        tpath, tdata = inputs.file(f"western text {size_name}", cut_utf8(repeat_to(WESTERN_TEXT, n), n))
        text = tdata.decode()
        upath, _ = inputs.file(f"western text UTF-16 {size_name}", text.encode("utf-16-le"))
        rng = random.Random(f"code-page bytes {n}")
        bpath, bdata = inputs.file(f"code-page bytes {size_name}", bytes(rng.choice(defined) for _ in range(n)))
        for method, peer, peer_name in (
                ("EncodingToCP1252ZQT", lambda t: t.encode("cp1252", "ignore"), "str.encode('cp1252', 'ignore')"),
                ("EncodingToISO8859ZQT", lambda t: t.encode("cp1252", "ignore"), "str.encode('cp1252', 'ignore')"),
                ("EncodingToISO8859ZQT", lambda t: t.encode("latin-1", "ignore"), "str.encode('latin-1', 'ignore')")):
            # The encoders' target is Python's cp1252 encoder; latin-1's is shown for scale.
            jobs.append(Job("Code pages", f"{method}, Western text {size_name}", method, [f"file:{tpath}"], text,
                            ("python", peer, peer_name), target=1.5 if "cp1252" in peer_name else None))
        for method, page in (("EncodingToCP1252ZQT", "windows-1252"), ("EncodingToISO8859ZQT", "ISO-8859-1")):
            # ICU's own form takes UTF-16: ours gets the same UTF-16 bytes. From UTF-8 the
            # peer converts through its pivot, as ours converts through the host.
            jobs.append(Job("Code pages", f"{method}, Western text in UTF-16 {size_name}", method,
                            [f"file:{upath}:UTF16"], None,
                            ("peers", f"icu:ucnv_fromUChars:{page}", "ICU ucnv_fromUChars, unmappable skipped"),
                            target=1.0 if n == 16 else None, check=same))
            jobs.append(Job("Code pages", f"{method}, Western text {size_name}", method, [f"file:{tpath}"], None,
                            ("peers", f"icu:ucnv_convertEx:UTF-8>{page}", "ICU ucnv_convertEx, unmappable skipped"),
                            check=same))
        jobs.append(Job("Code pages", f"DecodingFromCP1252ZQT, random bytes {size_name}", "DecodingFromCP1252ZQT",
                        [f"file:{bpath}:None"], bdata, ("python", lambda b: b.decode("cp1252"),
                                                        "bytes.decode('cp1252')"), target=1.5))
        for method, page, iconv_page in (("DecodingFromCP1252ZQT", "windows-1252", "CP1252"),
                                         ("DecodingFromISO8859ZQT", "ISO-8859-1", "ISO-8859-1")):
            args = [f"file:{bpath}:None"]
            jobs.append(Job("Code pages", f"{method}, random bytes {size_name}", method, args, None,
                            ("peers", f"icu:ucnv_toUChars:{page}", "ICU ucnv_toUChars (to UTF-16)"),
                            target=None if n == 16 else 1.0, check=check_utf16_peer))
            jobs.append(Job("Code pages", f"{method}, random bytes {size_name}", method, args, None,
                            ("peers", f"icu:ucnv_convertEx:{page}>UTF-8", "ICU ucnv_convertEx to UTF-8"),
                            target=1.0 if n == 16 else None, check=same))
            jobs.append(Job("Code pages", f"{method}, random bytes {size_name}", method, args, None,
                            ("peers", f"iconv:{iconv_page}>UTF-8", "iconv to UTF-8"),
                            target=1.0 if n == 16 else None, check=same))


def bench_data(name, n):
    with open(os.path.join(ROOT, "bench", "data", name), "rb") as f:
        return repeat_to(f.read(), n)


def url_quote(b):
    return urllib.parse.quote(b, safe="!*@")


def escape_jobs(inputs, jobs):
    """URL escapes, quoted-printable and hex against Python's codecs, the C libraries and a floor."""
    for size_name, n in SIZES.items():
        rpath, rdata = inputs.file(f"random {size_name}", random_bytes(n, 2))
        qpath, qdata = inputs.file(f"query {size_name}", bench_data("query_text.txt", n))
        mpath, mdata = inputs.file(f"mail {size_name}", bench_data("mail_body.txt", n))
        small = n == 16
        for kind, path, data in (("random", rpath, rdata), ("query string", qpath, qdata)):
            jobs.append(Job("URL", f"EncodingToURLZQT, {kind} {size_name}", "EncodingToURLZQT",
                            [f"file:{path}:None"], data, ("python", url_quote, "urllib.parse.quote"),
                            target=10.0))
            jobs.append(Job("URL", f"EncodingToURLZQT, {kind} {size_name}", "EncodingToURLZQT",
                            [f"file:{path}:None"], None, ("peers", "curl:easy_escape", "curl_easy_escape"),
                            check=check_curl_escape))
            epath, edata = inputs.file(f"quoted {kind} {size_name}", url_quote(data).encode())
            jobs.append(Job("URL", f"DecodingFromURLZQT, quoted {kind} {size_name}", "DecodingFromURLZQT",
                            [f"file:{epath}:ASCII"], edata,
                            ("python", urllib.parse.unquote_to_bytes, "urllib.parse.unquote_to_bytes"), target=2.0))
            jobs.append(Job("URL", f"DecodingFromURLZQT, quoted {kind} {size_name}", "DecodingFromURLZQT",
                            [f"file:{epath}:ASCII"], None, ("peers", "curl:easy_unescape", "curl_easy_unescape"),
                            check=same))
        for kind, path, data in (("random", rpath, rdata), ("mail body", mpath, mdata)):
            jobs.append(Job("Quoted-printable", f"EncodingToQuotedPrintableZQT, {kind} {size_name}",
                            "EncodingToQuotedPrintableZQT", [f"file:{path}:None"], data,
                            ("python", binascii.b2a_qp, "binascii.b2a_qp"), target=2.0))
            jobs.append(Job("Quoted-printable", f"EncodingToQuotedPrintableZQT, {kind} {size_name}",
                            "EncodingToQuotedPrintableZQT", [f"file:{path}:None"], data,
                            ("peers", "gmime:quoted_encode_close", "GMime quoted_encode_close"),
                            target=1.0 if small else None, check=check_qp_encode))
            epath, edata = inputs.file(f"qp {kind} {size_name}", binascii.b2a_qp(data))
            jobs.append(Job("Quoted-printable", f"DecodingFromQuotedPrintableZQT, encoded {kind} {size_name}",
                            "DecodingFromQuotedPrintableZQT", [f"file:{epath}:ASCII"], edata,
                            ("python", binascii.a2b_qp, "binascii.a2b_qp"), target=2.0))
            jobs.append(Job("Quoted-printable", f"DecodingFromQuotedPrintableZQT, encoded {kind} {size_name}",
                            "DecodingFromQuotedPrintableZQT", [f"file:{epath}:ASCII"], edata,
                            ("peers", "gmime:quoted_decode_step", "GMime quoted_decode_step"),
                            target=1.0 if small else None, check=check_qp_decode))
        for kind, path, data in (("random", rpath, rdata), ("mail body", mpath, mdata)):
            jobs.append(Job("Hex", f"EncodingToHexZQT, {kind} {size_name}", "EncodingToHexZQT",
                            [f"file:{path}:None"], data, ("python", binascii.hexlify, "binascii.hexlify"),
                            target=2.0))
            jobs.append(Job("Hex", f"EncodingToHexZQT, {kind} {size_name}", "EncodingToHexZQT",
                            [f"file:{path}:None"], None, ("peers", "openssl:buf2hexstr_ex", "OpenSSL buf2hexstr_ex"),
                            target=1.2 if small else None, check=same))
            jobs.append(Job("Hex", f"EncodingToHexZQT, {kind} {size_name}", "EncodingToHexZQT",
                            [f"file:{path}:None"], None, ("peers", "sodium:bin2hex", "libsodium sodium_bin2hex"),
                            check=check_lower_hex))
            hpath, hdata = inputs.file(f"hex {kind} {size_name}", binascii.hexlify(data))
            jobs.append(Job("Hex", f"DecodingFromHexZQT, hex of {kind} {size_name}", "DecodingFromHexZQT",
                            [f"file:{hpath}:ASCII"], hdata, ("python", binascii.unhexlify, "binascii.unhexlify"),
                            target=2.0))
            for peer, peer_name in (("openssl:hexstr2buf_ex", "OpenSSL hexstr2buf_ex"),
                                    ("sodium:hex2bin", "libsodium sodium_hex2bin")):
                jobs.append(Job("Hex", f"DecodingFromHexZQT, hex of {kind} {size_name}", "DecodingFromHexZQT",
                                [f"file:{hpath}:ASCII"], None, ("peers", peer, peer_name), check=same))
        # The least that a hex text can cost under the host's contract: the kernel writes
        # twice the input, and the host copies it into its string.
        jobs.append(Job("Hex", f"EncodingToHexZQT, random {size_name}", "EncodingToHexZQT",
                        [f"file:{rpath}:None"], None,
                        ("peers", "floor:two_copies_of_twice", "floor: two memcpy of twice the input"),
                        target=1 / 1.25 if n == MIB else None))
        space, newline, empty = (inputs.file("space", b" ")[0], inputs.file("newline", b"\n")[0],
                                 inputs.file("empty", b"")[0])
        jobs.append(Job("Hex", f"HexstringZQT 2/16, random {size_name}", "HexstringZQT",
                        [f"file:{rpath}:None", "int:2", "int:16", f"file:{empty}", f"file:{newline}",
                         f"file:{space}", f"file:{empty}"], rdata,
                        ("python", lambda b: binascii.hexlify(b, " ", 1), "binascii.hexlify(b, ' ', 1)")))


def sql_jobs(inputs, jobs):
    for size_name, n in SIZES.items():
        path, data = inputs.file(f"sql {size_name}", repeat_to(SQL_SCRIPT, n))
        jobs.append(Job("SQL", f"SQLReplaceBooleanZQT, SQL script {size_name}", "SQLReplaceBooleanZQT",
                        [f"file:{path}"], None, ("native", "memcpy", "memcpy")))
        escaped = data.replace(b"\\", b"\\\\").replace(b"'", b"\\'")
        epath, edata = inputs.file(f"mysql {size_name}", escaped)
        jobs.append(Job("SQL", f"DecodingFromMySQLZQT, escaped SQL {size_name}", "DecodingFromMySQLZQT",
                        [f"file:{epath}:None"], None, ("native", "memcpy", "memcpy")))


def similarity_jobs(inputs, jobs):
    import jellyfish
    import Levenshtein
    for alphabet in ("Latin", "CJK"):
        for n in (10, 100, 1000, 10000):
            for kind in ("near-equal", "unrelated"):
                rng = random.Random(f"{alphabet}{n}{kind}")
                unit = (lambda: chr(ord("a") + rng.randrange(26))) if alphabet == "Latin" else \
                    (lambda: chr(0x4E00 + rng.randrange(20000)))
                a = "".join(unit() for _ in range(n))
                if kind == "near-equal":
                    b = list(a)
                    for _ in range(n // 10 + 1):
                        i = rng.randrange(len(b))
                        b[i] = unit()
                    b = "".join(b)
                else:
                    b = "".join(unit() for _ in range(n))
                pa, _ = inputs.file(f"sim {alphabet} {n} {kind} a", a.encode())
                pb, _ = inputs.file(f"sim {alphabet} {n} {kind} b", b.encode())
                label = f"{n} units, {alphabet}, {kind}"
                args = [f"file:{pa}", f"file:{pb}"]
                jobs.append(Job("Similarity", f"JaroWinklerDistanceZQT, {label}", "JaroWinklerDistanceZQT", args,
                                (a, b), ("python", lambda p: jellyfish.jaro_winkler_similarity(*p),
                                         "jellyfish.jaro_winkler_similarity")))
                jobs.append(Job("Similarity", f"LevenshteinDistanceZQT, {label}", "LevenshteinDistanceZQT", args,
                                (a, b), ("python", lambda p: Levenshtein.distance(*p), "Levenshtein.distance")))
                if n <= 1000:
                    jobs.append(Job("Similarity", f"LevenshteinDistanceZQT, {label}", "LevenshteinDistanceZQT",
                                    args, (a, b), ("python", lambda p: jellyfish.damerau_levenshtein_distance(*p),
                                                   "jellyfish.damerau_levenshtein_distance")))
                # Kernels against kernels on the same units: ours within 0.7 of the time of
                # rapidfuzz's plain functions, and no slower than its cached forms.
                for kernel, plain, cached in (("OsaDistance", "osa_distance", "CachedOSA"),
                                              ("JaroWinklerSimilarity", "jaro_winkler_similarity",
                                               "CachedJaroWinkler")):
                    for peer, target in ((plain, 1 / 0.7), (cached, 1.0)):
                        jobs.append(Job("Similarity kernels", f"{kernel} kernel, {label}", None, args, None,
                                        ("peers", f"rapidfuzz:{peer}", f"rapidfuzz {peer}"), target=target,
                                        check=same, ours=("peers", f"zqt:{kernel}")))


def call_path_jobs(inputs, jobs):
    """10-unit calls, where the call path is most of the cost, against the same calls built from the
    baseline; the similarity pair is the 10-unit Latin near-equal pair of similarity_jobs."""
    path, _ = inputs.file("document 10 units", cut_utf8(MIXED_DOCUMENT, 10))
    pair = [f"file:{inputs.files[f'sim Latin 10 near-equal {side}'][0]}" for side in "ab"]
    for method, args in (("LevenshteinDistanceZQT", pair), ("JaroWinklerDistanceZQT", pair),
                         ("EncodingToHTMLZQT", [f"file:{path}"]), ("RemoveHTMLTagsZQT", [f"file:{path}"])):
        jobs.append(Job("Call path", f"{method}, 10 units", method, args, None, ("baseline", None, "before"),
                        target=2.5))


def number_jobs(inputs, jobs):
    for d in ("1.5", "123.456", "1000000.1", "-3.3"):
        jobs.append(Job("Numbers", f"StrZQT({d})", "StrZQT", [f"double:{d}"], float(d),
                        ("python", lambda x: "%.99f" % x, "'%.99f' % d")))
        jobs.append(Job("Numbers", f"StrZQT({d})", "StrZQT", [f"double:{d}"], None,
                        ("peers", "std:to_chars:fixed:99", "std::to_chars(d, fixed, 99)"), target=1.5,
                        check=check_strzqt))
        jobs.append(Job("Numbers", f"StrZQT({d})", "StrZQT", [f"double:{d}"], None,
                        ("peers", "fmt:format_to_n:.99f", "fmt::format_to_n(\"{:.99f}\")"), check=check_strzqt))
        jobs.append(Job("Numbers", f"ScientificStrZQT({d}, 2)", "ScientificStrZQT", [f"double:{d}", "int:2"],
                        float(d), ("python", lambda x: "%.2e" % x, "'%.2e' % d")))
        jobs.append(Job("Numbers", f"ScientificStrZQT({d}, 2)", "ScientificStrZQT", [f"double:{d}", "int:2"], None,
                        ("peers", "std:to_chars:scientific:2", "std::to_chars(d, scientific, 2)"), check=same))
        jobs.append(Job("Numbers", f"ScientificStrZQT({d}, 2)", "ScientificStrZQT", [f"double:{d}", "int:2"], None,
                        ("peers", "fmt:format_to_n:.2e", "fmt::format_to_n(\"{:.2e}\")"), check=same))


PROSE_WORDS = ("the of and to in a is that for it as was with be by on not he this are or his from at "
               "which but have an had they you were people there world government little").split()


def prose(n, seed):
    rng = random.Random(seed)
    words = []
    length = 0
    while length < n:
        w = rng.choice(PROSE_WORDS) + ("\n" if rng.randrange(12) == 0 else " ")
        words.append(w)
        length += len(w)
    return "".join(words).encode()[:n]


FIND = ("std:string_view::find", "a std::string_view::find loop")


def byte_jobs(inputs, jobs):
    long_prose = prose(MIB, 1)
    for size_name, n in SIZES.items():
        text_path, text = inputs.file(f"prose {size_name}", prose(n, 1))
        rand_path, rand = inputs.file(f"random {size_name}", random_bytes(n, 2))
        memcpy_target = 0.25 if n == MIB else None
        jobs.append(Job("Bytes", f"IsASCIIStringZQT, prose {size_name}", "IsASCIIStringZQT",
                        [f"file:{text_path}"], None, ("native", "memcpy", "memcpy"), target=memcpy_target))
        # The 32-byte needle is a piece of the prose itself (found at least once from 1 KiB up).
        for needle in (b"e", b"the", b"government", long_prose[500:532]):
            needle_path, _ = inputs.file(f"needle {needle.decode()}", needle)
            args = [f"file:{text_path}", f"file:{needle_path}"]
            label = (f"CountOccurancesZQT '{needle.decode()}', prose {size_name}" if len(needle) <= 10 else
                     f"CountOccurancesZQT {len(needle)}-byte piece of it, prose {size_name}")
            if len(needle) <= 10:
                jobs.append(Job("Bytes", label, "CountOccurancesZQT", args, (text, needle),
                                ("python", lambda p: p[0].count(p[1]), "bytes.count"), target=1.0))
            jobs.append(Job("Bytes", label, "CountOccurancesZQT", args, None, ("peers", *FIND),
                            target=None if n == 16 else 1.2, check=same))
            if len(needle) == 1:
                jobs.append(Job("Bytes", label, "CountOccurancesZQT", args, None,
                                ("native", "memcpy", "memcpy"), target=memcpy_target))
        worst_path, worst = inputs.file(f"a-run {size_name}", b"a" * n)
        needle_path, needle = inputs.file("needle a31b", b"a" * 31 + b"b")
        label = f"CountOccurancesZQT 'a'*31+'b', 'a'*{size_name}"
        args = [f"file:{worst_path}", f"file:{needle_path}"]
        jobs.append(Job("Bytes", label, "CountOccurancesZQT", args, (worst, needle),
                        ("python", lambda p: p[0].count(p[1]), "bytes.count"), target=1.0))
        jobs.append(Job("Bytes", label, "CountOccurancesZQT", args, None, ("peers", *FIND), check=same))
        # XOR of 16 bytes against a bare loop is no longer a row: no host call is that cheap.
        for key_length in (3, 16) if n > 16 else ():
            key_path, _ = inputs.file(f"key {key_length}", random_bytes(key_length, key_length))
            jobs.append(Job("Bytes", f"StringXORZQT, {key_length}-byte key, random {size_name}", "StringXORZQT",
                            [f"file:{rand_path}:None", f"file:{key_path}:None"], None,
                            ("native", "xor_bytewise", "byte-by-byte XOR loop"), target=5.0))


def all_jobs(inputs):
    jobs = []
    escape_jobs(inputs, jobs)
    sql_jobs(inputs, jobs)
    byte_jobs(inputs, jobs)
    text_jobs(inputs, jobs)
    conversion_jobs(inputs, jobs)
    code_page_jobs(inputs, jobs)
    similarity_jobs(inputs, jobs)
    call_path_jobs(inputs, jobs)
    number_jobs(inputs, jobs)
    return jobs


# ---- Timing -------------------------------------------------------------------

def time_python(function, data, seconds):
    """Nanoseconds per call of function(data), median of batches."""
    batch = 1
    while True:
        start = time.perf_counter_ns()
        for _ in range(batch):
            function(data)
        elapsed = time.perf_counter_ns() - start
        if elapsed > 5_000_000 or batch > 1 << 30:
            break
        batch *= 10 if elapsed < 500_000 else 2
    results = []
    end = time.perf_counter() + seconds
    while time.perf_counter() < end or len(results) < 3:
        start = time.perf_counter_ns()
        for _ in range(batch):
            function(data)
        results.append((time.perf_counter_ns() - start) / batch)
    return statistics.median(results)


def side_command(binaries, side, job):
    """The command that runs one side of a job: ("method" | "native" | "peers", NAME), on
    compare_ours, compare_peers, or (binaries["ours"] set to it) the baseline's compare_ours."""
    kind, name = side
    if kind == "peers":
        command = [binaries["peers"], "--job", name]
    else:
        command = [binaries["ours"], "--native" if kind == "native" else "--method", name]
    for a in job.args:
        command += ["--arg", a]
    return command


def time_side(binaries, side, job, seconds):
    out = subprocess.run(side_command(binaries, side, job) + ["--seconds", str(seconds)], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)["ns_per_call"]


def side_output(binaries, side, job, folder):
    path = os.path.join(folder, "output")
    subprocess.run(side_command(binaries, side, job) + ["--output", path], check=True, capture_output=True)
    with open(path, "rb") as f:
        return f.read()


def peer_side(job):
    kind, name, _ = job.peer
    return ("peers", name) if kind == "peers" else ("native", name)


def check_outputs(jobs, binaries, folder):
    """Each job's output note (job index to text); prints and counts the mismatches."""
    notes, failures = {}, 0
    for i, job in enumerate(jobs):
        if job.check is None:
            continue
        ours = side_output(binaries, job.ours, job, folder)
        theirs = side_output(binaries, peer_side(job), job, folder)
        try:
            notes[i] = job.check(ours, theirs, job)
        except Mismatch as e:
            notes[i] = f"DIFFERS {e}"
            failures += 1
            print(f"{job.name} against {job.peer[2]}: the outputs differ {e}", file=sys.stderr, flush=True)
    return notes, failures


def available_peers(binary):
    """The jobs that compare_peers offers: none when it was not built."""
    if not os.path.exists(binary):
        return set()
    out = subprocess.run([binary, "--list"], check=True, capture_output=True, text=True).stdout
    return set(out.split())


def build_baseline(rev, build):
    """compare_ours built from `rev`, in a worktree of its own; its path."""
    folder = os.path.join(build, f"baseline-{rev}")
    binary = os.path.join(folder, "build", "compare_ours")
    if os.path.exists(binary):
        return binary
    if not os.path.exists(folder):
        subprocess.run(["git", "-C", ROOT, "worktree", "add", "--detach", folder, rev], check=True,
                       capture_output=True)
    for name in ("compare_ours.cpp", "compare_timing.h"):
        with open(os.path.join(ROOT, "bench", name)) as f, open(os.path.join(folder, "bench", name), "w") as g:
            g.write(f.read())
    with open(os.path.join(folder, "bench", "CMakeLists.txt"), "a") as f:
        f.write("\nif(NOT TARGET compare_ours)\n  add_executable(compare_ours compare_ours.cpp)\n"
                "  target_include_directories(compare_ours PRIVATE ${CMAKE_SOURCE_DIR})\n"
                "  target_link_libraries(compare_ours PRIVATE zqt_plugin_static zqt_runtime zqt_host ICU::uc)\n"
                "endif()\n")
    subprocess.run(["cmake", "-S", folder, "-B", os.path.join(folder, "build"), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DZQT_BUILD_TESTS=OFF"], check=True, capture_output=True)
    subprocess.run(["cmake", "--build", os.path.join(folder, "build"), "--target", "compare_ours"], check=True,
                   capture_output=True)
    return binary


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=0.15)
    parser.add_argument("--only", default="")
    parser.add_argument("--baseline", default=DEFAULT_BASELINE)
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--write", action="store_true")
    options = parser.parse_args()

    binaries = {"ours": os.path.join(options.build, "compare_ours"),
                "peers": os.path.join(options.build, "compare_peers")}
    offered = available_peers(binaries["peers"])
    rows = []
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        jobs = [j for j in all_jobs(Inputs(folder)) if options.only in j.name]
        def needed(j):
            return [name for kind, name in (j.ours, j.peer[:2]) if kind == "peers"]
        missing = [j for j in jobs if any(name not in offered for name in needed(j))]
        if missing:
            why = ("compare_peers was not built: scripts/install-deps.sh --peers, then build again" if not offered
                   else "compare_peers was built without " +
                   ", ".join(sorted({n.split(":")[0] for j in missing for n in needed(j) if n not in offered})))
            print(f"left out: {len(missing)} rows ({why})", file=sys.stderr, flush=True)
            jobs = [j for j in jobs if j not in missing]
        baseline = None
        if any(j.peer[0] == "baseline" for j in jobs):
            baseline = dict(binaries, ours=build_baseline(options.baseline, options.build))
        notes, failures = check_outputs(jobs, binaries, folder)
        # Both sides run in child processes or in this one, which all inherit this.
        os.sched_setaffinity(0, {options.cpu})
        times = [([], []) for _ in jobs]
        for round_number in range(options.rounds):
            for job, (our_times, peer_times) in zip(jobs, times):
                kind, peer, _ = job.peer
                our_times.append(time_side(binaries, job.ours, job, options.seconds))
                if kind == "python":
                    peer_times.append(time_python(peer, job.data, options.seconds))
                elif kind == "baseline":
                    peer_times.append(time_side(baseline, job.ours, job, options.seconds))
                else:
                    peer_times.append(time_side(binaries, peer_side(job), job, options.seconds))
            print(f"round {round_number + 1} of {options.rounds} done", file=sys.stderr, flush=True)
        for i, (job, (our_times, peer_times)) in enumerate(zip(jobs, times)):
            peer_name = job.peer[2]
            mine, theirs = statistics.median(our_times), statistics.median(peer_times)
            ratio = theirs / mine
            verdict = "" if job.target is None else ("met" if ratio >= job.target else "MISSED")
            note = notes.get(i, "")
            # The noise of the row: the median distance of a round from the median, as a part of
            # it, the larger of ours and the peer's.
            spread = max(statistics.median(abs(x - statistics.median(t)) for x in t) / statistics.median(t)
                         for t in (our_times, peer_times))
            rows.append((job.group, job.name, mine, peer_name, theirs, ratio, job.target, verdict, note, spread))
            print(f"{job.name:60} {mine:12.1f} ns  {peer_name:38} {theirs:12.1f} ns  {ratio:7.2f}x"
                  f"  {verdict:6} {note}", flush=True)
    if options.write:
        write_report(rows, options)
    missed = sum(1 for r in rows if r[7] == "MISSED")
    spreads = sorted(r[9] for r in rows)
    print(f"{len(rows)} rows; targets: {sum(1 for r in rows if r[7] == 'met')} met, {missed} missed; "
          f"outputs: {len(notes) - failures} checked, {failures} differ unexplained; rounds off the median by "
          f"{spreads[len(spreads) // 2]:.1%} in the median row, {spreads[len(spreads) * 9 // 10]:.1%} at the "
          f"90th percentile, {spreads[-1]:.1%} at most"
          if rows else "no rows", file=sys.stderr)
    return 1 if failures else 0


def write_report(rows, options):
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    lines = ["# Performance", "",
             "Generated by `bench/compare.py --write`; do not edit. Ours: the host function called directly,",
             "as a host calls it, result released; the peer: the same job on the same bytes, timed inside",
             "its own process. Ratio: the peer's time over ours (above 1: we are faster). Median of "
             f"{options.rounds} rounds,",
             "each taking every job in turn, ours and the peer alternating, both on one processor.",
             "Output: where the peer does the same job, how its output compares with ours (checked before",
             "the timing). The similarity kernels are timed against rapidfuzz's on the same units.", "",
             f"Machine: {cpu}, {os.cpu_count()} cores, {platform.system()} {platform.release()}; "
             f"Python {platform.python_version()}. Date: {datetime.date.today().isoformat()}. "
             f"Baseline (\"before\"): commit {options.baseline}.", ""]
    order = {}
    for row in rows:
        order.setdefault(row[0], len(order))
    group = None
    for g, name, mine, peer_name, theirs, ratio, target, verdict, note, _ in sorted(rows, key=lambda r: order[r[0]]):
        if g != group:
            lines += ["", f"## {g}", "", "| Job | Ours (ns) | Peer | Peer (ns) | Ratio | Target | Output |",
                      "|---|---:|---|---:|---:|---|---|"]
            group = g
        target_text = "" if target is None else f"≥ {target:.2f}×: {verdict}"
        cell = note.replace("|", "\\|")
        lines.append(f"| {name} | {mine:,.1f} | {peer_name} | {theirs:,.1f} | {ratio:.2f}× | {target_text} | {cell} |")
    with open(os.path.join(ROOT, "docs", "performance.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
