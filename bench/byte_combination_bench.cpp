// The byte combination methods through their host functions on 16 B, 1 KiB
// and 1 MiB of prose (bench_inputs.h): AND, OR, XOR and XOR2 with keys of 3
// and 16 bytes, the XOR kernel alone, and a byte-by-byte XOR loop over the
// same bytes; concatenation of two and six parts, random strings in both
// modes, and memcpy of the same sizes for scale.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "bytes/byte_combination.h"
#include "bytes/kernels/bitwise_key.h"

namespace {

using bench_inputs::CallInputs;
using bench_inputs::kSizes;
using bench_inputs::SizeName;

const std::string& ProseText() {
  static const std::string text = bench_inputs::Prose(kSizes[2]);
  return text;
}

// A prefix of 26 fixed bytes: 3 gives "K3y", 16 gives "K3y!0123456789ab". A length above 26 would
// still give 26 bytes, while the byte loop below indexes up to keyLength, so keep the lengths
// within 26.
std::string Key(size_t length) { return std::string("K3y!0123456789abcdefghijkl").substr(0, length); }

strings::ByteSpan Bytes(const std::string& s) {
  return strings::ByteSpan(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The prose from `from` on, `n` bytes.
std::string Text(size_t from, size_t n) { return ProseText().substr(from, n); }

const bool registered = [] {
  struct Bitwise {
    const char* name;
    REALstring (*method)(REALstring, REALstring);
  };
  const Bitwise kMethods[] = {{"StringANDZQT", StringAND},
                              {"StringORZQT", StringOR},
                              {"StringXORZQT", StringXOR},
                              {"StringXOR2ZQT", StringXOR2}};
  for (const Bitwise& m : kMethods) {
    for (size_t keyLength : {3, 16}) {
      for (size_t size : kSizes) {
        bench_inputs::RegisterCall(
            std::string(m.name) + "/key" + std::to_string(keyLength) + "/" + SizeName(size),
            [=] {
              return CallInputs{{{Text(0, size)}, {Key(keyLength)}}, int64_t(size)};
            },
            [m](const REALstring* s) { return m.method(s[0], s[1]); });
      }
    }
  }

  for (size_t keyLength : {3, 16}) {
    for (size_t size : kSizes) {
      const std::string suffix = "/key" + std::to_string(keyLength) + "/" + SizeName(size);
      benchmark::RegisterBenchmark(("CombineWithKey/xor" + suffix).c_str(), [keyLength, size](benchmark::State& state) {
        const std::string a = Text(0, size), key = Key(keyLength);
        std::vector<uint8_t> out(size);
        for (auto _ : state) {
          bytes::CombineWithKey(bytes::BitwiseOp::kXor, Bytes(a), Bytes(key), out.data());
          benchmark::ClobberMemory();
        }
        bench_inputs::CountPerCall(state, int64_t(size));
      });
      // The rule as written: one byte at a time, the key position going back
      // to the start at the key's end.
      benchmark::RegisterBenchmark(("ByteLoopXor" + suffix).c_str(), [keyLength, size](benchmark::State& state) {
        const std::string a = Text(0, size), key = Key(keyLength);
        std::vector<uint8_t> out(size);
        for (auto _ : state) {
          size_t k = 0;
          for (size_t i = 0; i < size; ++i) {
            out[i] = static_cast<uint8_t>(a[i] ^ key[k]);
            if (++k == keyLength) k = 0;
          }
          benchmark::ClobberMemory();
        }
        bench_inputs::CountPerCall(state, int64_t(size));
      });
    }
  }

  for (size_t size : kSizes) {
    bench_inputs::RegisterCall(
        "ConcatBinaryStringsZQT/2/" + SizeName(size),
        [=] {
          return CallInputs{{{Text(0, size / 2)}, {Text(size / 2, size - size / 2)}}, int64_t(size)};
        },
        [](const REALstring* s) { return ConcatBinaryStringsZQT2(s[0], s[1]); });
    bench_inputs::RegisterCall(
        "ConcatBinaryStringsZQT/6/" + SizeName(size),
        [=] {
          CallInputs inputs{{}, int64_t(size)};
          for (size_t i = 0; i < 6; ++i)
            inputs.strings.push_back({Text(i * size / 6, (i + 1) * size / 6 - i * size / 6)});
          return inputs;
        },
        [](const REALstring* s) { return ConcatBinaryStringsZQT6(s[0], s[1], s[2], s[3], s[4], s[5]); });
    for (bool ascii : {false, true}) {
      bench_inputs::RegisterCall(
          std::string("RandomBytesStringZQT/") + (ascii ? "ascii/" : "raw/") + SizeName(size),
          [=] {
            return CallInputs{{}, int64_t(size)};
          },
          [=](const REALstring*) { return RandomBytesStringZQT(static_cast<int32_t>(size), ascii); });
    }
  }
  bench_inputs::RegisterMemcpy();
  return true;
}();

}  // namespace
