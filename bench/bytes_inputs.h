// Inputs shared by the byte method benchmarks: prose from a fixed list of
// words, DNA-like text over four letters, and runs of one letter. Deterministic: xorshift64* from a fixed seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench_inputs {

// 16 B, 1 KiB and 1 MiB.
constexpr size_t kSizes[] = {16, 1024, size_t{1} << 20};

class Generator {
 public:
  explicit Generator(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Du;
  }

 private:
  uint64_t state_;
};

constexpr const char* kWords[] = {
    "the",    "of",     "and",   "to",        "in",      "a",      "is",     "that",
    "for",    "it",     "as",    "was",       "with",    "be",     "by",     "on",
    "not",    "he",     "this",  "are",       "or",      "his",    "from",   "at",
    "which",  "but",    "have",  "an",        "had",     "they",   "you",    "were",
    "people", "there",  "world", "government", "little", "between", "thought", "water",
};
constexpr uint64_t kProseSeed = 0x5EED0001;
constexpr uint64_t kDnaSeed = 0x5EED0002;

// Words separated by blanks, with a line end after about one word in twelve;
// cut to `size` bytes.
inline std::string Prose(size_t size) {
  Generator g(kProseSeed);
  std::string s;
  while (s.size() < size) {
    s += kWords[g.Next() % (sizeof kWords / sizeof kWords[0])];
    s += g.Next() % 12 == 0 ? '\n' : ' ';
  }
  s.resize(size);
  return s;
}

// Letters drawn from "ACGT".
inline std::string Dna(size_t size) {
  Generator g(kDnaSeed);
  std::string s(size, 'A');
  for (char& c : s) c = "ACGT"[g.Next() % 4];
  return s;
}

}  // namespace bench_inputs
