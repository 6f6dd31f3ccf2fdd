// The widest x86 instruction set that this build and this processor can run,
// asked once per process: the kernels with wide paths (hex, quoted-printable,
// code pages, and the runtime's UTF-16 to UTF-8) choose them by it at run
// time, each keeping its scalar path for the rest. Header-only, plain C++17.
#pragma once

namespace instruction_sets {

// kSSSE3: 16 bytes a step; kAVX2: 32 (with POPCNT, which every AVX2
// processor has).
enum class Isa { kScalar, kSSSE3, kAVX2 };

namespace detail {
inline Isa Detect() {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return Isa::kAVX2;
  if (__builtin_cpu_supports("ssse3")) return Isa::kSSSE3;
#endif
  return Isa::kScalar;
}
}  // namespace detail

// The fastest supported set, chosen once per process.
inline Isa BestIsa() {
  static const Isa best = detail::Detect();
  return best;
}

// Whether this build and this processor can run `isa`; kScalar always.
inline bool Supports(Isa isa) {
  switch (isa) {
    case Isa::kScalar: return true;
    case Isa::kSSSE3: return BestIsa() != Isa::kScalar;
    case Isa::kAVX2: return BestIsa() == Isa::kAVX2;
  }
  return false;
}

}  // namespace instruction_sets
