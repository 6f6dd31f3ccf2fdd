#!/usr/bin/python3
"""Side-by-side speed of the plug-in's methods against their peers, in one run.

Each job times one method of ours (bench/compare_ours: the host function
called directly, as a host calls it) and one peer doing the same job on the
same bytes: a Python function timed inside this Python process (Debian's own
python3, with python3-jellyfish and python3-levenshtein), a native job of
compare_ours (memcpy, ICU's u_strFromUTF8), or the same method built from an
earlier commit (--baseline). Ours and the peer alternate, several rounds,
each round taking every job in turn, so that a passing slowdown of the
machine falls on one round of many jobs rather than on every round of one;
the median of each side counts. Both sides run on one processor (--cpu,
by default the highest this process may use), so that a processor that is
slower than the others for a while slows both alike. The table goes to
standard output and, with --write, to docs/performance.md with the machine
and the date, and every target named in the project's issues is checked.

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
    """One comparison: our method on `args` against `peer`.

    args: compare_ours argument texts, with {NAME} standing for input files.
    peer: ("python", callable on the input data, description),
          ("native", job name, description) or ("baseline", None, description).
    higher: the target ratio peer time / our time must reach, if any.
    """

    def __init__(self, group, name, method, args, data, peer, target=None):
        self.group, self.name, self.method, self.args = group, name, method, args
        self.data, self.peer, self.target = data, peer, target


def text_jobs(inputs, jobs):
    """Jobs for the methods that exist; one row a method, size and peer."""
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
        mib = n == 1 << 20
        jobs.append(Job("HTML", f"EncodingToHTMLZQT, document {size_name}", "EncodingToHTMLZQT",
                        [f"file:{path}"], None, ("baseline", None, "before"), target=(3 if mib else None)))
        jobs.append(Job("HTML", f"DecodingFromHTMLZQT, escaped document {size_name}", "DecodingFromHTMLZQT",
                        [f"file:{epath}"], None, ("baseline", None, "before"), target=(3 if mib else None)))
        jobs.append(Job("HTML", f"RemoveHTMLTagsZQT, document {size_name}", "RemoveHTMLTagsZQT",
                        [f"file:{path}"], None, ("baseline", None, "before"), target=(5 if mib else None)))
        jobs.append(Job("Host", f"REALConvertString UTF-8 to UTF-16, document {size_name}", None,
                        [f"file:{path}"], None, ("native", "u_strFromUTF8", "u_strFromUTF8"),
                        target=(1 / 1.3 if mib else None)))
        jobs.append(Job("Host", f"REALConvertString UTF-8 to UTF-16, document {size_name}", None,
                        [f"file:{path}"], None, ("baseline", None, "before")))


# The five bytes that Windows-1252 leaves undefined, which Python's decoder
# refuses; the decoders' random bytes leave them out, so that it reads them.
CP1252_UNDEFINED = (0x81, 0x8D, 0x8F, 0x90, 0x9D)


def code_page_jobs(inputs, jobs):
    defined = bytes(b for b in range(256) if b not in CP1252_UNDEFINED)
    for size_name, n in SIZES.items():
        tpath, tdata = inputs.file(f"western text {size_name}", cut_utf8(repeat_to(WESTERN_TEXT, n), n))
        text = tdata.decode()
        rng = random.Random(f"code-page bytes {n}")
        bpath, bdata = inputs.file(f"code-page bytes {size_name}", bytes(rng.choice(defined) for _ in range(n)))
        for method, peer, peer_name in (
                ("EncodingToCP1252ZQT", lambda t: t.encode("cp1252", "ignore"), "str.encode('cp1252', 'ignore')"),
                ("EncodingToISO8859ZQT", lambda t: t.encode("cp1252", "ignore"), "str.encode('cp1252', 'ignore')"),
                ("EncodingToISO8859ZQT", lambda t: t.encode("latin-1", "ignore"), "str.encode('latin-1', 'ignore')")):
            # The encoders' target is Python's cp1252 encoder; latin-1's is shown for scale.
            jobs.append(Job("Code pages", f"{method}, Western text {size_name}", method, [f"file:{tpath}"], text,
                            ("python", peer, peer_name), target=1.5 if "cp1252" in peer_name else None))
        for method, peer, peer_name in (
                ("DecodingFromCP1252ZQT", lambda b: b.decode("cp1252"), "bytes.decode('cp1252')"),
                ("DecodingFromISO8859ZQT", lambda b: b.decode("latin-1"), "bytes.decode('latin-1')")):
            jobs.append(Job("Code pages", f"{method}, random bytes {size_name}", method, [f"file:{bpath}:None"],
                            bdata, ("python", peer, peer_name), target=1.5))


def bench_data(name, n):
    with open(os.path.join(ROOT, "bench", "data", name), "rb") as f:
        return repeat_to(f.read(), n)


def url_quote(b):
    return urllib.parse.quote(b, safe="!*@")


def escape_jobs(inputs, jobs):
    """URL escapes, quoted-printable and hex against Python's codecs and memcpy."""
    for size_name, n in SIZES.items():
        rpath, rdata = inputs.file(f"random {size_name}", random_bytes(n, 2))
        qpath, qdata = inputs.file(f"query {size_name}", bench_data("query_text.txt", n))
        mpath, mdata = inputs.file(f"mail {size_name}", bench_data("mail_body.txt", n))
        for kind, path, data in (("random", rpath, rdata), ("query string", qpath, qdata)):
            jobs.append(Job("URL", f"EncodingToURLZQT, {kind} {size_name}", "EncodingToURLZQT",
                            [f"file:{path}:None"], data, ("python", url_quote, "urllib.parse.quote"),
                            target=10.0))
            epath, edata = inputs.file(f"quoted {kind} {size_name}", url_quote(data).encode())
            jobs.append(Job("URL", f"DecodingFromURLZQT, quoted {kind} {size_name}", "DecodingFromURLZQT",
                            [f"file:{epath}:ASCII"], edata,
                            ("python", urllib.parse.unquote_to_bytes, "urllib.parse.unquote_to_bytes"), target=2.0))
        for kind, path, data in (("random", rpath, rdata), ("mail body", mpath, mdata)):
            jobs.append(Job("Quoted-printable", f"EncodingToQuotedPrintableZQT, {kind} {size_name}",
                            "EncodingToQuotedPrintableZQT", [f"file:{path}:None"], data,
                            ("python", binascii.b2a_qp, "binascii.b2a_qp"), target=2.0))
            epath, edata = inputs.file(f"qp {kind} {size_name}", binascii.b2a_qp(data))
            jobs.append(Job("Quoted-printable", f"DecodingFromQuotedPrintableZQT, encoded {kind} {size_name}",
                            "DecodingFromQuotedPrintableZQT", [f"file:{epath}:ASCII"], edata,
                            ("python", binascii.a2b_qp, "binascii.a2b_qp"), target=2.0))
        for kind, path, data in (("random", rpath, rdata), ("mail body", mpath, mdata)):
            jobs.append(Job("Hex", f"EncodingToHexZQT, {kind} {size_name}", "EncodingToHexZQT",
                            [f"file:{path}:None"], data, ("python", binascii.hexlify, "binascii.hexlify"),
                            target=2.0))
            hpath, hdata = inputs.file(f"hex {kind} {size_name}", binascii.hexlify(data))
            jobs.append(Job("Hex", f"DecodingFromHexZQT, hex of {kind} {size_name}", "DecodingFromHexZQT",
                            [f"file:{hpath}:ASCII"], hdata, ("python", binascii.unhexlify, "binascii.unhexlify"),
                            target=2.0))
        jobs.append(Job("Hex", f"EncodingToHexZQT, random {size_name}", "EncodingToHexZQT",
                        [f"file:{rpath}:None"], None, ("native", "memcpy", "memcpy"),
                        target=0.25 if n == 1 << 20 else None))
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
        jobs.append(Job("Numbers", f"ScientificStrZQT({d}, 2)", "ScientificStrZQT", [f"double:{d}", "int:2"],
                        float(d), ("python", lambda x: "%.2e" % x, "'%.2e' % d")))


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


def byte_jobs(inputs, jobs):
    for size_name, n in SIZES.items():
        text_path, text = inputs.file(f"prose {size_name}", prose(n, 1))
        rand_path, rand = inputs.file(f"random {size_name}", random_bytes(n, 2))
        memcpy_target = 0.25 if n == 1 << 20 else None
        jobs.append(Job("Bytes", f"IsASCIIStringZQT, prose {size_name}", "IsASCIIStringZQT",
                        [f"file:{text_path}"], None, ("native", "memcpy", "memcpy"), target=memcpy_target))
        for needle in (b"e", b"the", b"government"):
            needle_path, _ = inputs.file(f"needle {needle.decode()}", needle)
            args = [f"file:{text_path}", f"file:{needle_path}"]
            label = f"CountOccurancesZQT '{needle.decode()}', prose {size_name}"
            jobs.append(Job("Bytes", label, "CountOccurancesZQT", args, (text, needle),
                            ("python", lambda p: p[0].count(p[1]), "bytes.count"), target=1.0))
            if len(needle) == 1:
                jobs.append(Job("Bytes", label, "CountOccurancesZQT", args, None,
                                ("native", "memcpy", "memcpy"), target=memcpy_target))
        worst_path, worst = inputs.file(f"a-run {size_name}", b"a" * n)
        needle_path, needle = inputs.file("needle a31b", b"a" * 31 + b"b")
        jobs.append(Job("Bytes", f"CountOccurancesZQT 'a'*31+'b', 'a'*{size_name}", "CountOccurancesZQT",
                        [f"file:{worst_path}", f"file:{needle_path}"], (worst, needle),
                        ("python", lambda p: p[0].count(p[1]), "bytes.count"), target=1.0))
        for key_length in (3, 16):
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


def time_ours(binary, job, seconds, native=None):
    command = [binary, "--seconds", str(seconds)]
    command += ["--native", native] if native else ["--method", job.method]
    for a in job.args:
        command += ["--arg", a]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return json.loads(out)["ns_per_call"]


def build_baseline(rev, build):
    """compare_ours built from `rev`, in a worktree of its own; its path."""
    folder = os.path.join(build, f"baseline-{rev}")
    binary = os.path.join(folder, "build", "compare_ours")
    if os.path.exists(binary):
        return binary
    if not os.path.exists(folder):
        subprocess.run(["git", "-C", ROOT, "worktree", "add", "--detach", folder, rev], check=True,
                       capture_output=True)
    source = os.path.join(ROOT, "bench", "compare_ours.cpp")
    with open(source) as f, open(os.path.join(folder, "bench", "compare_ours.cpp"), "w") as g:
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

    ours = os.path.join(options.build, "compare_ours")
    baseline = None
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        jobs = [j for j in all_jobs(Inputs(folder)) if options.only in j.name]
        if any(j.peer[0] == "baseline" for j in jobs):
            baseline = build_baseline(options.baseline, options.build)
        # Our side runs in child processes, which inherit this.
        os.sched_setaffinity(0, {options.cpu})
        times = [([], []) for _ in jobs]
        for round_number in range(options.rounds):
            for job, (our_times, peer_times) in zip(jobs, times):
                kind, peer, _ = job.peer
                if job.method is None:
                    our_times.append(time_ours(ours, job, options.seconds, native="REALConvertString"))
                else:
                    our_times.append(time_ours(ours, job, options.seconds))
                if kind == "python":
                    peer_times.append(time_python(peer, job.data, options.seconds))
                elif kind == "native":
                    peer_times.append(time_ours(ours, job, options.seconds, native=peer))
                else:
                    peer_times.append(time_ours(baseline, job, options.seconds,
                                                native="REALConvertString" if job.method is None else None))
            print(f"round {round_number + 1} of {options.rounds} done", file=sys.stderr, flush=True)
        for job, (our_times, peer_times) in zip(jobs, times):
            peer_name = job.peer[2]
            mine, theirs = statistics.median(our_times), statistics.median(peer_times)
            ratio = theirs / mine
            verdict = "" if job.target is None else ("met" if ratio >= job.target else "MISSED")
            rows.append((job.group, job.name, mine, peer_name, theirs, ratio, job.target, verdict))
            print(f"{job.name:60} {mine:12.1f} ns  {peer_name:38} {theirs:12.1f} ns  {ratio:7.2f}x"
                  f"  {verdict}", flush=True)
    if options.write:
        write_report(rows, options)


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
             "each taking every job in turn, ours and the peer alternating, both on one processor.", "",
             f"Machine: {cpu}, {os.cpu_count()} cores, {platform.system()} {platform.release()}; "
             f"Python {platform.python_version()}. Date: {datetime.date.today().isoformat()}. "
             f"Baseline (\"before\"): commit {options.baseline}.", ""]
    order = {}
    for row in rows:
        order.setdefault(row[0], len(order))
    group = None
    for g, name, mine, peer_name, theirs, ratio, target, verdict in sorted(rows, key=lambda r: order[r[0]]):
        if g != group:
            lines += ["", f"## {g}", "", "| Job | Ours (ns) | Peer | Peer (ns) | Ratio | Target |",
                      "|---|---:|---|---:|---:|---|"]
            group = g
        target_text = "" if target is None else f"≥ {target:.2f}×: {verdict}"
        lines.append(f"| {name} | {mine:,.1f} | {peer_name} | {theirs:,.1f} | {ratio:.2f}× | {target_text} |")
    with open(os.path.join(ROOT, "docs", "performance.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
