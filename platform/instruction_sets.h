// The instruction sets that the wide paths are written for, and the one
// choice of them per process. Every kernel with wide paths has one entry
// point that takes an `Isa` (defaulting to `BestIsa()`) and runs the widest
// path it has that the given set allows; `Isa::kScalar` is its plain loop,
// kept as the reference and the fallback. The processor is probed once, and
// the environment variable ZQT_ISA ("scalar", "ssse3", "avx2", "avx512" on x86;
// "scalar", "neon" on aarch64) caps the choice for the whole process, so
// that tests, zqt, fuzzers and benchmarks can run any path. Header-only,
// plain C++17: the plug-in module and the runtime each hold their own copy of
// the choice, made by the same rule.
//
// Guard macros, the only ones a wide path is compiled under:
//   ZQT_X86           x86 (64- or 32-bit) with SSE2, the baseline of both
//                     builds: SSE2 code needs no target attribute there.
//   ZQT_TARGET_SSSE3  the attribute of a function compiled for SSSE3 code.
//   ZQT_TARGET_AVX2   the attribute of a function compiled for AVX2 (and
//                     POPCNT, which every AVX2 processor has).
//   ZQT_TARGET_AVX512 the attribute of a function compiled for AVX-512 with
//                     its byte and word instructions and VBMI2's byte
//                     compression (AVX512F, BW, VL, VBMI2), AVX2 and POPCNT.
//   ZQT_NEON          little-endian aarch64, whose baseline is NEON
//                     (Advanced SIMD): its code needs no target attribute
//                     and no probe. The paths that read 16-bit units read
//                     them as bytes, in little-endian order.
// A function compiled with ZQT_TARGET_AVX2 that calls out (or returns) with
// upper halves of the vector registers in use must clear them first; GCC does
// that itself except across an inlined call into SSE code.
#pragma once

#include <cstddef>
#include <cstdlib>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && defined(__SSE2__)
#define ZQT_X86 1
#define ZQT_TARGET_SSSE3 __attribute__((target("ssse3")))
#define ZQT_TARGET_AVX2 __attribute__((target("avx2,popcnt")))
#define ZQT_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,popcnt")))
#include <cpuid.h>
#endif

#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ZQT_NEON 1
#endif

namespace instruction_sets {

// The sets. kSSSE3: the 16-byte x86 paths (SSE2 and SSSE3 code); kAVX2:
// the 32-byte x86 paths; kAVX512: the 64-byte x86 paths (AVX-512 with byte
// compression); kNEON: the 16-byte aarch64 paths. A kernel given a set runs
// the widest path it has that the set allows: a kernel with SSE2 code only
// runs it for kSSSE3, kAVX2 and kAVX512 alike. The sets of one architecture
// are in order of width, each taking in those before it (BuiltFor below);
// kScalar comes first on every one.
enum class Isa { kScalar, kSSSE3, kAVX2, kAVX512, kNEON };

constexpr Isa kAllIsas[] = {Isa::kScalar, Isa::kSSSE3, Isa::kAVX2, Isa::kAVX512, Isa::kNEON};

// The name ZQT_ISA takes and zqt shows: "scalar", "ssse3", "avx2", "avx512",
// "neon".
constexpr const char* NameOf(Isa isa) {
  switch (isa) {
    case Isa::kScalar: return "scalar";
    case Isa::kSSSE3: return "ssse3";
    case Isa::kAVX2: return "avx2";
    case Isa::kAVX512: return "avx512";
    case Isa::kNEON: return "neon";
  }
  return "?";
}

// Whether `isa` is a set of the architecture that this build is for:
// kScalar always, the x86 sets on x86, kNEON on aarch64. A build supports no
// other set, and within its own the order in Isa is the order of width.
constexpr bool BuiltFor(Isa isa) {
  switch (isa) {
    case Isa::kScalar: return true;
#if defined(ZQT_X86)
    case Isa::kSSSE3: return true;
    case Isa::kAVX2: return true;
    case Isa::kAVX512: return true;
#endif
#if defined(ZQT_NEON)
    case Isa::kNEON: return true;
#endif
    default: return false;
  }
}

// The set named `name` (as NameOf writes it, in any case); false for any
// other name.
inline bool ParseIsa(const char* name, Isa* isa) {
  for (Isa candidate : kAllIsas) {
    const char* known = NameOf(candidate);
    size_t i = 0;
    while (known[i] != '\0' && name[i] != '\0' &&
           (name[i] == known[i] || (name[i] >= 'A' && name[i] <= 'Z' && name[i] - 'A' + 'a' == known[i])))
      ++i;
    if (known[i] == '\0' && name[i] == '\0') {
      *isa = candidate;
      return true;
    }
  }
  return false;
}

// How the process's set came about.
enum class Why {
  kWidest,       // no ZQT_ISA (or an empty one): the widest supported set
  kCapped,       // ZQT_ISA named a supported set, which serves
  kUnknownName,  // ZQT_ISA named no set: ignored, the widest serves
  kUnsupported,  // ZQT_ISA named a set that this build or processor lacks
};

struct IsaChoice {
  Isa isa;     // the set every kernel's default path uses
  Isa widest;  // the widest set that this build and processor run
  Why why;
  const char* asked;  // ZQT_ISA as it was read, or nullptr
};

namespace detail {
// The state components that the system saves on a thread switch (XCR0), bit
// by bit: 1 the SSE registers, 2 the upper halves of the AVX ones, 5 the
// AVX-512 mask registers, 6 the upper halves of ZMM0-15, 7 ZMM16-31.
constexpr unsigned long long kSavesAvx = 0x6;
constexpr unsigned long long kSavesAvx512 = 0xE6;

// What the processor offers, as the probe reads it.
struct X86Features {
  bool ssse3, avx2, popcnt, avx512f, avx512bw, avx512vl, avx512vbmi2;
  unsigned long long savedState;  // XCR0; 0 when the system does not say (no OSXSAVE)
};

// The widest x86 set that `f` runs: a set's instructions are there and the
// system saves the registers that they use (a processor with AVX-512 under a
// system that saves only the AVX state gets kAVX2).
constexpr Isa WidestX86(const X86Features& f) {
  const bool avx = (f.savedState & kSavesAvx) == kSavesAvx;
  const bool avx512 = (f.savedState & kSavesAvx512) == kSavesAvx512;
  if (avx512 && f.avx2 && f.popcnt && f.avx512f && f.avx512bw && f.avx512vl && f.avx512vbmi2) return Isa::kAVX512;
  if (avx && f.avx2 && f.popcnt) return Isa::kAVX2;
  if (f.ssse3) return Isa::kSSSE3;
  return Isa::kScalar;
}

#if defined(ZQT_X86)
// XCR0, read only where the processor says that the system set it up
// (OSXSAVE, bit 27 of CPUID leaf 1's ECX); 0 otherwise.
inline unsigned long long SavedState() {
  unsigned int a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0) return 0;
  unsigned int low, high;
  // XGETBV with ECX = 0, by its bytes: no target attribute needed.
  __asm__(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<unsigned long long>(high) << 32) | low;
}
#endif

inline Isa Probe() {
#if defined(ZQT_X86)
  __builtin_cpu_init();
  const X86Features f{__builtin_cpu_supports("ssse3") != 0,       __builtin_cpu_supports("avx2") != 0,
                      __builtin_cpu_supports("popcnt") != 0,      __builtin_cpu_supports("avx512f") != 0,
                      __builtin_cpu_supports("avx512bw") != 0,    __builtin_cpu_supports("avx512vl") != 0,
                      __builtin_cpu_supports("avx512vbmi2") != 0, SavedState()};
  return WidestX86(f);
#elif defined(ZQT_NEON)
  return Isa::kNEON;
#else
  return Isa::kScalar;
#endif
}

inline IsaChoice Choose() {
  IsaChoice choice{Probe(), Isa::kScalar, Why::kWidest, std::getenv("ZQT_ISA")};
  choice.widest = choice.isa;
  if (choice.asked == nullptr || choice.asked[0] == '\0') return choice;
  Isa asked;
  if (!ParseIsa(choice.asked, &asked)) {
    choice.why = Why::kUnknownName;
  } else if (!BuiltFor(asked) || static_cast<int>(asked) > static_cast<int>(choice.widest)) {
    choice.why = Why::kUnsupported;
  } else {
    choice.isa = asked;
    choice.why = Why::kCapped;
  }
  return choice;
}

// The choice, made once while the program or module is loaded (its static
// initialization, which reads ZQT_ISA), so that a kernel's default costs one
// load and no check. Read earlier, from the static initialization of another
// file, it is still all zeros: kScalar, which every kernel runs.
inline const IsaChoice kChoice = Choose();
}  // namespace detail

// The process's choice.
inline const IsaChoice& Choice() { return detail::kChoice; }

// The set that kernels run when the caller names none.
inline Isa BestIsa() { return Choice().isa; }

// Whether this build and this processor can run `isa` (whatever ZQT_ISA
// says); kScalar always. Tests run every supported set against the plain one.
inline bool Supports(Isa isa) { return BuiltFor(isa) && static_cast<int>(isa) <= static_cast<int>(Choice().widest); }

// One line on a choice, for people: "avx2 (the widest this processor
// supports)", "scalar (ZQT_ISA=scalar)", "avx2 (ZQT_ISA=sve is no known
// set; ignored)", "avx2 (ZQT_ISA=neon is not supported here; ignored)".
// Writes at most `size` bytes with the terminating zero.
inline void DescribeChoice(const IsaChoice& c, char* out, size_t size) {
  if (size == 0) return;
  const char* parts[5] = {NameOf(c.isa), " (", "", "", ")"};
  switch (c.why) {
    case Why::kWidest: parts[2] = "the widest this processor supports"; break;
    case Why::kCapped:
      parts[2] = "ZQT_ISA=";
      parts[3] = c.asked;
      break;
    case Why::kUnknownName:
      parts[2] = "ZQT_ISA=";
      parts[3] = c.asked;
      parts[4] = " is no known set; ignored)";
      break;
    case Why::kUnsupported:
      parts[2] = "ZQT_ISA=";
      parts[3] = c.asked;
      parts[4] = " is not supported here; ignored)";
      break;
  }
  size_t n = 0;
  for (const char* part : parts)
    for (size_t i = 0; part[i] != '\0' && n + 1 < size; ++i) out[n++] = part[i];
  out[n] = '\0';
}

// The same for the process's choice.
inline void DescribeChoice(char* out, size_t size) { DescribeChoice(Choice(), out, size); }

// Whether `isa` allows the 16-, the 32- and the 64-byte x86 paths.
constexpr bool AllowsX86Wide16(Isa isa) { return isa == Isa::kSSSE3 || isa == Isa::kAVX2 || isa == Isa::kAVX512; }
constexpr bool AllowsX86Wide32(Isa isa) { return isa == Isa::kAVX2 || isa == Isa::kAVX512; }
constexpr bool AllowsX86Wide64(Isa isa) { return isa == Isa::kAVX512; }

// Whether `isa` allows the 16-byte aarch64 paths.
constexpr bool AllowsNEON(Isa isa) { return isa == Isa::kNEON; }

}  // namespace instruction_sets
