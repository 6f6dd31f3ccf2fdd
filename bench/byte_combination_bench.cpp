// The byte combination methods through their host functions on 16 B, 1 KiB
// and 1 MiB of prose (bytes_inputs.h): AND, OR, XOR and XOR2 with keys of 3
// and 16 bytes, the XOR kernel alone, and a byte-by-byte XOR loop over the
// same bytes; concatenation of two and six parts, random strings in both
// modes, and memcpy of the same sizes for scale.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bytes_inputs.h"
#include "bytes/byte_combination.h"
#include "bytes/kernels/bitwise_key.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"

namespace {

using bench_inputs::kSizes;

// The static's initializer runs on the first call and never again, so the plug-in starts once
// however many benchmarks ask for it. The benchmark bodies reach it, directly or through Keep; the
// registration, which runs before main, does not.
void StartOnce() {
  static const bool started = (REALPluginMain(&runtime::Resolve), true);
  (void)started;
}

// Starts the plug-in before the first host string is made. The strings are kept and not released,
// so the returned handle stays valid until the program ends. Each run of a benchmark body adds new
// ones, so callers do this before the timed loop.
REALstring Keep(const std::string& bytes) {
  StartOnce();
  static std::vector<REALstring> kept;
  kept.push_back(runtime::NewString(bytes, EncodingUTF8));
  return kept.back();
}

const std::string& ProseText() {
  static const std::string text = bench_inputs::Prose(kSizes[2]);
  return text;
}

// A prefix of 26 fixed bytes: 3 gives "K3y", 16 gives "K3y!0123456789ab". A length above 26 would
// still give 26 bytes, while the byte loop below indexes up to keyLength, so keep the lengths
// within 26.
std::string Key(size_t length) { return std::string("K3y!0123456789abcdefghijkl").substr(0, length); }

// Call it after the timed loop, when iterations() holds the number of calls made. One item is one
// call, so the item rate reads as calls per second.
void CountPerCall(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

std::string SizeName(size_t size) {
  return size >= (1u << 20) ? std::to_string(size >> 20) + "MiB"
                            : size >= 1024 ? std::to_string(size >> 10) + "KiB" : std::to_string(size) + "B";
}

ByteSpan Bytes(const std::string& s) { return ByteSpan(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

int RegisterAll() {
  struct Bitwise {
    const char* name;
    REALstring (*method)(REALstring, REALstring);
  };
  const Bitwise kMethods[] = {
      {"StringANDZQT", StringAND}, {"StringORZQT", StringOR}, {"StringXORZQT", StringXOR}, {"StringXOR2ZQT", StringXOR2}};
  for (const Bitwise& m : kMethods) {
    for (size_t keyLength : {3, 16}) {
      for (size_t size : kSizes) {
        // The body runs after this loop has ended, so it captures the row, the key length and the
        // size by value.
        benchmark::RegisterBenchmark(
            (std::string(m.name) + "/key" + std::to_string(keyLength) + "/" + SizeName(size)).c_str(),
            [m, keyLength, size](benchmark::State& state) {
              REALstring a = Keep(ProseText().substr(0, size));
              REALstring key = Keep(Key(keyLength));
              // The release is part of the measured time; without it the 1 MiB results would pile
              // up over the iterations.
              for (auto _ : state) runtime::Release(m.method(a, key));
              CountPerCall(state, size);
            });
      }
    }
  }

  for (size_t keyLength : {3, 16}) {
    for (size_t size : kSizes) {
      const std::string suffix = "/key" + std::to_string(keyLength) + "/" + SizeName(size);
      benchmark::RegisterBenchmark(("CombineWithKey/xor" + suffix).c_str(), [keyLength, size](benchmark::State& state) {
        const std::string a = ProseText().substr(0, size), key = Key(keyLength);
        std::vector<uint8_t> out(size);
        for (auto _ : state) {
          bytes::CombineWithKey(bytes::BitwiseOp::kXor, Bytes(a), Bytes(key), out.data());
          benchmark::ClobberMemory();
        }
        CountPerCall(state, size);
      });
      // The rule as written: one byte at a time, the key position going back
      // to the start at the key's end.
      benchmark::RegisterBenchmark(("ByteLoopXor" + suffix).c_str(), [keyLength, size](benchmark::State& state) {
        const std::string a = ProseText().substr(0, size), key = Key(keyLength);
        std::vector<uint8_t> out(size);
        for (auto _ : state) {
          size_t k = 0;
          for (size_t i = 0; i < size; ++i) {
            out[i] = static_cast<uint8_t>(a[i] ^ key[k]);
            // With a 3-byte key, k runs 0, 1, 2, 0, 1 and so on, without a division per byte.
            if (++k == keyLength) k = 0;
          }
          benchmark::ClobberMemory();
        }
        CountPerCall(state, size);
      });
    }
  }

  for (size_t size : kSizes) {
    benchmark::RegisterBenchmark(("ConcatBinaryStringsZQT/2/" + SizeName(size)).c_str(), [size](benchmark::State& state) {
      REALstring a = Keep(ProseText().substr(0, size / 2));
      REALstring b = Keep(ProseText().substr(size / 2, size - size / 2));
      for (auto _ : state) runtime::Release(ConcatBinaryStringsZQT2(a, b));
      CountPerCall(state, size);
    });
    benchmark::RegisterBenchmark(("ConcatBinaryStringsZQT/6/" + SizeName(size)).c_str(), [size](benchmark::State& state) {
      REALstring parts[6];
      // Both bounds round down the same way, so the parts meet without gap or overlap and add up
      // to size: 16 bytes are cut at 0, 2, 5, 8, 10, 13 and 16, giving lengths 2, 3, 3, 2, 3, 3.
      for (size_t i = 0; i < 6; ++i) parts[i] = Keep(ProseText().substr(i * size / 6, (i + 1) * size / 6 - i * size / 6));
      for (auto _ : state) {
        runtime::Release(ConcatBinaryStringsZQT6(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]));
      }
      CountPerCall(state, size);
    });
    for (bool ascii : {false, true}) {
      benchmark::RegisterBenchmark(
          (std::string("RandomBytesStringZQT/") + (ascii ? "ascii/" : "raw/") + SizeName(size)).c_str(),
          [size, ascii](benchmark::State& state) {
            // No input string is made here, so Keep does not start the plug-in for this benchmark.
            StartOnce();
            for (auto _ : state) runtime::Release(RandomBytesStringZQT(static_cast<int32_t>(size), ascii));
            CountPerCall(state, size);
          });
    }
    benchmark::RegisterBenchmark(("memcpy/" + SizeName(size)).c_str(), [size](benchmark::State& state) {
      const std::string& from = ProseText();
      std::vector<char> to(size);
      for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::ClobberMemory();
      }
      CountPerCall(state, size);
    });
  }
  return 0;
}

// Initializing this constant does the registration, before the benchmark library's main looks for
// benchmarks to run; the value itself is not used.
const int kRegistered = RegisterAll();

}  // namespace
