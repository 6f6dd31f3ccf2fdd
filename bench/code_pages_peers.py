#!/usr/bin/env python3
"""Python's own code-page conversions on the inputs that code_pages_bench
writes (run it with ZQT_BENCH_INPUTS=DIR first), in MB/s of input bytes, as
the benchmark counts them: the UTF-8 text for the encoders, the bytes for the
decoders. Usage: code_pages_peers.py DIR"""
import sys
import timeit

SIZES = (16, 1024, 1 << 20)


def rate(fn, size):
    timer = timeit.Timer(fn)
    number, _ = timer.autorange()
    best = min(timer.repeat(repeat=7, number=number)) / number
    return size / best / 1e6


def main(folder):
    for size in SIZES:
        text = open(f"{folder}/code_pages_text_{size}.txt", "rb").read()
        data = open(f"{folder}/code_pages_bytes_{size}.bin", "rb").read()
        s = text.decode("utf-8")
        rows = [
            ("str.encode('cp1252', 'ignore')", lambda: s.encode("cp1252", "ignore"), len(text)),
            ("str.encode('latin-1', 'ignore')", lambda: s.encode("latin-1", "ignore"), len(text)),
            ("bytes.decode('cp1252')", lambda: data.decode("cp1252"), len(data)),
            ("bytes.decode('latin-1')", lambda: data.decode("latin-1"), len(data)),
        ]
        for name, fn, n in rows:
            print(f"{name:34} {size:>8} B  {rate(fn, n):10.1f} MB/s")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
