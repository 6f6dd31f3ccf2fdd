#!/usr/bin/env python3
"""Times Python's codecs on the inputs of url_bench, quoted_printable_bench and
hex_bench (made as bench_inputs.h makes them), inside Python so that start-up
does not count, and prints MB/s. Given the JSON output of those benchmarks
(--benchmark_format=json), it also prints our figure and the ratio beside each
peer.

    build/url_bench --benchmark_format=json > url.json   (and so on)
    python3 bench/python_peers.py url.json quoted_printable.json hex.json
"""
import binascii
import json
import os
import sys
import timeit
import urllib.parse

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
SIZES = [16, 1024, 1 << 20]
MASK = (1 << 64) - 1


def random_bytes(n):
    """splitmix64 from seed 2024, little-endian bytes of each output."""
    out = bytearray()
    state = 2024
    while len(out) < n:
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        z ^= z >> 31
        out += z.to_bytes(8, "little")
    return bytes(out[:n])


def repeated_text(name, n):
    with open(os.path.join(DATA, name), "rb") as f:
        text = f.read()
    return (text * (n // len(text) + 1))[:n]


def mail_body(n):
    return repeated_text("mail_body.txt", n)


def query_text(n):
    return repeated_text("query_text.txt", n)


def size_name(n):
    if n >= 1 << 20:
        return f"{n >> 20}MiB"
    if n >= 1024:
        return f"{n >> 10}KiB"
    return str(n)


def mb_per_s(function, argument):
    """Bytes of `argument` per second in MB (10^6), best of five runs."""
    timer = timeit.Timer(lambda: function(argument))
    number, _ = timer.autorange()
    best = min(timer.repeat(repeat=5, number=number)) / number
    return len(argument) / best / 1e6


# Our benchmark stem, Python's peer doing the same job, and how each input is made.
def quote(b):
    return urllib.parse.quote(b, safe="!*@")


def hexlify_grouped(b):
    return binascii.hexlify(b, " ", 1)


PEERS = [
    ("EncodingToURL", "urllib.parse.quote", quote,
     [("random", random_bytes), ("query", query_text)], None),
    ("DecodingFromURL", "urllib.parse.unquote_to_bytes", urllib.parse.unquote_to_bytes,
     [("random", random_bytes), ("query", query_text)], lambda b: quote(b).encode()),
    ("EncodingToQuotedPrintable", "binascii.b2a_qp", binascii.b2a_qp,
     [("random", random_bytes), ("mail", mail_body)], None),
    ("DecodingFromQuotedPrintable", "binascii.a2b_qp", binascii.a2b_qp,
     [("random", random_bytes), ("mail", mail_body)], binascii.b2a_qp),
    ("EncodingToHex", "binascii.hexlify", binascii.hexlify,
     [("random", random_bytes), ("text", mail_body)], None),
    ("DecodingFromHex", "binascii.unhexlify", binascii.unhexlify,
     [("random", random_bytes), ("text", mail_body)], binascii.hexlify),
    ("Hexstring", "binascii.hexlify(b, ' ', 1)", hexlify_grouped,
     [("random", random_bytes), ("text", mail_body)], None),
]


def ours(files):
    """Benchmark name to bytes/s in MB, from Google Benchmark JSON files."""
    figures = {}
    for path in files:
        with open(path) as f:
            for b in json.load(f)["benchmarks"]:
                if "bytes_per_second" in b:
                    figures[b["name"]] = b["bytes_per_second"] / 1e6
    return figures


def main():
    figures = ours(sys.argv[1:])
    print(f"{'benchmark':44} {'peer':32} {'peer MB/s':>10} {'ours MB/s':>10} {'ratio':>7}")
    for stem, peer_name, peer, sources, encode in PEERS:
        for source_name, make in sources:
            for n in SIZES:
                data = make(n)
                if encode is not None:
                    # The decoders read the encoded form, cut to n bytes (an
                    # even number of hex digits).
                    data = encode(data)[:n]
                name = f"{stem}/{source_name}/{size_name(n)}"
                theirs = mb_per_s(peer, data)
                line = f"{name:44} {peer_name:32} {theirs:10.1f}"
                if name in figures:
                    line += f" {figures[name]:10.1f} {figures[name] / theirs:6.2f}x"
                print(line, flush=True)
    for n in SIZES:
        name = f"BM_Memcpy/{n}"
        if name in figures:
            print(f"{name:44} {'(C++ memcpy)':32} {'':10} {figures[name]:10.1f}")


if __name__ == "__main__":
    main()
