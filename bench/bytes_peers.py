#!/usr/bin/env python3
"""Times Python's bytes.count on the inputs of byte_inspection_bench.

Builds the same prose, DNA-like text and runs of 'a' as bench/bytes_inputs.h
(xorshift64* from the same seeds), then measures bytes.count inside Python
with timeit, so that start-up does not count, and prints one line per case in
the benchmark's names with MiB/s (2^20 bytes per second, as Google Benchmark
reports "M/s") and calls per second.

    python3 bench/bytes_peers.py [--min-time SECONDS]
"""

import argparse
import timeit

MASK = (1 << 64) - 1
SIZES = [16, 1024, 1 << 20]
WORDS = [
    "the", "of", "and", "to", "in", "a", "is", "that",
    "for", "it", "as", "was", "with", "be", "by", "on",
    "not", "he", "this", "are", "or", "his", "from", "at",
    "which", "but", "have", "an", "had", "they", "you", "were",
    "people", "there", "world", "government", "little", "between", "thought", "water",
]
PROSE_SEED = 0x5EED0001
DNA_SEED = 0x5EED0002


class Generator:
    def __init__(self, seed):
        self.state = seed

    def next(self):
        s = self.state
        s ^= s >> 12
        s ^= (s << 25) & MASK
        s ^= s >> 27
        self.state = s
        return (s * 0x2545F4914F6CDD1D) & MASK


def prose(size):
    g = Generator(PROSE_SEED)
    parts = []
    length = 0
    while length < size:
        word = WORDS[g.next() % len(WORDS)]
        sep = "\n" if g.next() % 12 == 0 else " "
        parts.append(word + sep)
        length += len(word) + 1
    return "".join(parts).encode()[:size]


def dna(size):
    g = Generator(DNA_SEED)
    return bytes(b"ACGT"[g.next() % 4] for _ in range(size))


def size_name(size):
    if size >= 1 << 20:
        return f"{size >> 20}MiB"
    if size >= 1024:
        return f"{size >> 10}KiB"
    return f"{size}B"


def measure(text, find, min_time):
    timer = timeit.Timer("text.count(find)", globals={"text": text, "find": find})
    number = 1
    while True:
        elapsed = timer.timeit(number=number)
        if elapsed >= min_time:
            return elapsed / number
        number *= 2 if elapsed > min_time / 10 else 10


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--min-time", type=float, default=0.2)
    args = parser.parse_args()
    prose_text = prose(SIZES[-1])
    dna_text = dna(SIZES[-1])
    run_of_a = b"a" * SIZES[-1]
    cases = [
        ("prose/e", prose_text, b"e"),
        ("prose/the", prose_text, b"the"),
        ("prose/people_", prose_text, b"people "),
        ("prose/government_of_the", prose_text, b"government of the"),
        ("dna/A", dna_text, b"A"),
        ("dna/ACG", dna_text, b"ACG"),
        ("dna/ACGTACGT", dna_text, b"ACGTACGT"),
        ("dna/32_bytes", dna_text, dna_text[500000:500032]),
        ("run/a31b", run_of_a, b"a" * 31 + b"b"),
        ("run/a16ba15", run_of_a, b"a" * 16 + b"b" + b"a" * 15),
    ]
    for name, text, find in cases:
        for size in SIZES:
            part = text[:size]
            seconds = measure(part, find, args.min_time)
            print(f"bytes.count/{name}/{size_name(size)} {seconds * 1e9:.1f} ns "
                  f"{size / seconds / (1 << 20):.1f} MiB/s {1 / seconds:.0f} calls/s "
                  f"count={part.count(find)}")


if __name__ == "__main__":
    main()
