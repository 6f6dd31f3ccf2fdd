// Number texts: fixed notation with 99 fraction digits, trimmed and cut;
// exponent notation cut at 498 characters. Everyday values are written from
// their binary digits: fixed texts below 2^53 from the integer part and one
// product of the fraction, exponent texts of up to 17 digits by scaling in
// doubles. The rest, and every case those cannot decide, go to
// std::to_chars, which gives the C formatter's correctly rounded digits byte
// for byte, several times faster and whatever the process's LC_NUMERIC;
// infinities and NaN to the C formatter itself. The plain snprintf forms are
// the reference in the testing library.
#include "numeric/kernels/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace number_text {
namespace {

// StrZQT: fraction digits written, digits kept, and the length below which
// trimming stops ("0.0" keeps its zero).
constexpr int kFixedDigits = 99;
constexpr int kCountedDigits = 15;
constexpr size_t kShortestTrimmed = 3;
// ScientificStrZQT hands the formatter 499 bytes, so at most 498 characters.
constexpr size_t kScientificBytes = 499;
constexpr size_t kScientificChars = kScientificBytes - 1;

// A finite double is M * 2^E with M < 2^53 and E >= -1074. For E < 0 its
// exact decimal expansion has the significant digits of M * 5^-E, and
// 2^53 * 5^1074 < 10^767; for E >= 0 it is an integer below 10^309. So from
// 766 digits after the point on, exponent notation writes every digit exactly
// and pads with zeros; a larger precision only adds zeros, beyond the 498
// characters that are kept. The formatter is never asked for more: a
// precision near 2^31 makes it fail or write blanks.
constexpr int kMaxSignificantDigits = 767;
constexpr int32_t kExactPrecision = kMaxSignificantDigits;
// With this precision the mantissa alone fills the 498 kept characters, so
// no exponent is shown, as with any larger precision.
static_assert(kExactPrecision + 2 > static_cast<int32_t>(kScientificChars),
              "the clamped precision reaches past the kept characters");

// The precision the C formatter takes when none is given, as for a negative one.
constexpr int kDefaultPrecision = 6;
// Room for the longest exponent rendering written in full: a sign, a digit,
// the point, kExactPrecision digits and an exponent of at most five characters.
constexpr size_t kLongestScientific = 1 + 1 + 1 + kExactPrecision + 5;

// ---- Exponent notation by scaling in doubles --------------------------------------------
//
// For up to 17 significant digits, d times 10^k (k such that the product has
// precision + 1 digits before the point, within the powers of ten that
// doubles hold exactly) is rounded to an integer. A product (k >= 0) is
// taken exactly, as a rounded double and its error; its rounding is then
// exact, and an exact tie is left to std::to_chars. A quotient (k < 0) is one
// rounded division, for up to 15 digits only: below 2^50 its integer part is
// exact and its fraction off by at most half an ulp, so a fraction within a
// whole ulp of one half is left to std::to_chars too.

// base^0 to base^(N - 1) as T.
template <typename T, size_t N>
constexpr std::array<T, N> PowersOf(T base) {
  std::array<T, N> powers{};
  T power = 1;
  for (T& p : powers) {
    p = power;
    power *= base;
  }
  return powers;
}

constexpr int kMostExactPower = 22;
constexpr auto kExactPowers = PowersOf<double, kMostExactPower + 1>(10);
static_assert(kExactPowers[kMostExactPower] == 1e22, "10^22 is the largest power of ten a double holds exactly");

// The most digits after the point written by scaling: a product below 10^17
// (and its error) fits 64 bits; a quotient below 10^15 < 2^50.
constexpr int kMostScaledPrecision = 16;
constexpr int kMostDividedPrecision = 14;
constexpr auto kIntegerPowers = PowersOf<uint64_t, kMostScaledPrecision + 2>(10);

// a * b as high + low exactly (high the rounded product), for a product and
// an error that neither overflow nor underflow.
struct ExactProduct {
  double high;
  double low;
};
ExactProduct Multiply(double a, double b) {
  const double high = a * b;
#ifdef FP_FAST_FMA
  return {high, std::fma(a, b, -high)};
#else
  // Veltkamp's split into halves of 26 bits, and Dekker's product.
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double ca = kSplitter * a;
  const double aHigh = ca - (ca - a);
  const double aLow = a - aHigh;
  const double cb = kSplitter * b;
  const double bHigh = cb - (cb - b);
  const double bLow = b - bHigh;
  return {high, ((aHigh * bHigh - high) + aHigh * bLow + aLow * bHigh) + aLow * bLow};
#endif
}

// high + low (|low| at most half an ulp of high, high from 1 to 2^57)
// rounded to the nearest integer, in `rounded`; false for an exact tie.
// Without a branch on the size of high: below 2^52, |low| <= 1/4 and only
// the fraction of high with low can pass one half; from 2^52 on, high is an
// integer and |low| <= 8. The thresholds are differences that doubles hold
// exactly (the fraction is a multiple of 2^-52).
bool RoundExactly(ExactProduct product, uint64_t& rounded) {
  const int64_t whole = static_cast<int64_t>(product.high);
  const double fraction = product.high - static_cast<double>(whole);
  const int64_t steps = static_cast<int64_t>(product.low);
  const double rest = product.low - static_cast<double>(steps);
  const double up = 0.5 - fraction;
  const double down = -0.5 - fraction;
  if (rest == up || rest == down) return false;
  rounded = static_cast<uint64_t>(whole + steps + (rest > up) - (rest < down));
  return true;
}

// "00" to "99".
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The decimal digits of `value` (below 10^count), exactly `count` of them
// with leading zeros, written backwards from `end`, two by two.
inline void WritePairs(uint32_t value, int count, char* end) {
  for (; count >= 2; count -= 2, value /= 100) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (value % 100)], 2);
  }
  if (count == 1) *--end = static_cast<char>('0' + value);
}

// The eight decimal digits of `value` (below 10^8) from `text` on, as four
// pairs that do not wait for one another.
inline void WriteEight(uint32_t value, char* text) {
  constexpr uint32_t kFourDigits = 10000;
  const uint32_t high = value / kFourDigits;
  const uint32_t low = value % kFourDigits;
  std::memcpy(text, &kDigitPairs[2 * (high / 100)], 2);
  std::memcpy(text + 2, &kDigitPairs[2 * (high % 100)], 2);
  std::memcpy(text + 4, &kDigitPairs[2 * (low / 100)], 2);
  std::memcpy(text + 6, &kDigitPairs[2 * (low % 100)], 2);
}

// The same as WritePairs for a value below 10^count, count up to 17: the
// last eight digits apart from the rest.
inline void WriteDigits(uint64_t value, int count, char* end) {
  constexpr uint64_t kEightDigits = 100000000;
  if (count > 8) {
    WriteEight(static_cast<uint32_t>(value % kEightDigits), end - 8);
    WritePairs(static_cast<uint32_t>(value / kEightDigits), count - 8, end - 8);
  } else {
    WritePairs(static_cast<uint32_t>(value), count, end);
  }
}

// The exponent text of finite, nonzero d with `precision` digits after the
// point (0 to kMostScaledPrecision), as the C formatter writes it; 0 when
// scaling cannot decide it (subnormals, exponents far from 0, fractions near
// one half), with nothing written.
size_t ScaledScientific(double d, int precision, char* text) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const int biased = static_cast<int>(bits >> 52 & 0x7FF);
  if (biased == 0 || precision > kMostScaledPrecision) return 0;
  const double x = std::fabs(d);
  // floor(binary exponent * log10(2)), off by one at most.
  const int binary = biased - 1023;
  int exponent = binary >= 0 ? binary * 1233 >> 12 : -((-binary * 1233 + 4095) >> 12);
  const double bottom = kExactPowers[precision];
  const double top = kExactPowers[precision + 1];
  uint64_t digits = 0;
  for (int attempt = 0;; ++attempt) {
    const int k = precision - exponent;
    if (k > kMostExactPower || k < -kMostExactPower || attempt == 3) return 0;
    if (k >= 0) {
      // The exact product against 10^precision and 10^(precision + 1).
      const ExactProduct scaled = Multiply(x, kExactPowers[k]);
      if (scaled.high > top || (scaled.high == top && scaled.low >= 0)) {
        ++exponent;
      } else if (scaled.high < bottom || (scaled.high == bottom && scaled.low < 0)) {
        --exponent;
      } else {
        if (!RoundExactly(scaled, digits)) return 0;
        break;
      }
    } else {
      if (precision > kMostDividedPrecision) return 0;
      // A quotient on the wrong side of a power of ten by less than an ulp
      // rounds to that power either way.
      const double scaled = x / kExactPowers[-k];
      if (scaled >= top) {
        ++exponent;
      } else if (scaled < bottom) {
        --exponent;
      } else {
        digits = static_cast<uint64_t>(scaled);
        const double fraction = scaled - static_cast<double>(digits);
        // An ulp of the quotient is at most scaled * 2^-52.
        if (std::fabs(fraction - 0.5) <= scaled * 0x1p-52) return 0;
        digits += fraction > 0.5;
        break;
      }
    }
  }
  if (digits == kIntegerPowers[precision + 1]) {
    digits = kIntegerPowers[precision];
    ++exponent;
  }

  // The digits go one place right of where they belong, then the first
  // moves left over the point (no division by a power of ten unknown here).
  char* out = text + (bits >> 63);
  text[0] = '-';
  WriteDigits(digits, precision + 1, out + precision + 2);
  out[0] = out[1];
  out[1] = '.';
  out += precision > 0 ? precision + 2 : 1;
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  // |exponent| <= kMostExactPower + precision + 1 (after a carry): two digits.
  static_assert(kMostExactPower + kMostScaledPrecision + 1 < 100, "exponents of two digits");
  const int magnitude = exponent < 0 ? -exponent : exponent;
  std::memcpy(out, &kDigitPairs[2 * static_cast<size_t>(magnitude)], 2);
  out += 2;
  *out = '\0';
  return static_cast<size_t>(out - text);
}

// While the text is longer than 3 characters and ends in "00", drops the last
// character: one zero stays behind the last other digit ("1.50", "2.0").
size_t TrimZeros(char* text, size_t length) {
  while (length > kShortestTrimmed && text[length - 1] == '0' && text[length - 2] == '0') {
    text[--length] = '\0';
  }
  return length;
}

// The fixed text as the method defines it: all 99 fraction digits written,
// trimmed, counted and cut. Serves every double; FixedText takes it for the
// ones that FastFixedText leaves.
size_t FormattedFixedText(double d, char (&text)[kTextBytes]) {
  size_t length;
  if (std::isfinite(d)) {
    // The longest such text (the largest doubles) has about 410 characters.
    const auto written = std::to_chars(text, text + kTextBytes - 1, d, std::chars_format::fixed, kFixedDigits);
    *written.ptr = '\0';
    length = static_cast<size_t>(written.ptr - text);
  } else {
    length = static_cast<size_t>(std::snprintf(text, kTextBytes, "%.*f", kFixedDigits, d));
  }
  length = TrimZeros(text, length);

  // Characters before the point that are not '0': a minus sign counts, zeros
  // inside the integer part do not (100.5 counts 1, -3.3 counts 2).
  size_t point = 0;
  int counted = 0;
  while (point < length && text[point] != '.') {
    if (text[point] != '0') ++counted;
    ++point;
  }
  if (point < length) {
    if (counted >= kCountedDigits) {
      // The point and the whole fraction go; integer zeros stay untrimmed.
      text[point] = '\0';
      length = point;
    } else {
      // Keep 15 - counted digits from the first non-zero fraction digit on.
      size_t first = point + 1;
      while (first < length && text[first] == '0') ++first;
      const size_t end = first + static_cast<size_t>(kCountedDigits - counted);
      if (end < length) {
        text[end] = '\0';
        length = end;
      }
      length = TrimZeros(text, length);
    }
  }
  // Infinities and NaN have no point and come out as written.
  return length;
}

// ---- Fixed notation from the binary digits ----------------------------------------------
//
// Below 2^53 a double is I + f, I = floor(|d|) an integer and f = r / 2^q
// (r < 2^q) its fraction, both exact. When q <= 99 the 99 fraction digits
// are f's exact expansion padded with zeros: no digit is rounded, and what the
// cut keeps are f's first digits, truncated. With L the number of f's
// leading zero digits and n = 15 minus the counted characters before the
// point, those are L zeros and then floor(f * 10^(L + n)), n digits, of
// which the trimming drops the trailing zeros but one. So the text is
// written from I and one product r * 5^k / 2^(q - k), k = L + n, taken in
// 128 bits; 5^k fits 64 bits up to k = 27.

constexpr int kMostFixedPower = 27;
constexpr auto kPowersOfFive = PowersOf<uint64_t, kMostFixedPower + 1>(5);
static_assert(kPowersOfFive[kMostFixedPower] == 7450580596923828125u, "5^27 is the largest power of five below 2^63");

// A 128-bit product, as its high and low 64 bits.
struct WideProduct {
  uint64_t high;
  uint64_t low;
};

WideProduct MultiplyWide(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return {static_cast<uint64_t>(product >> 64), static_cast<uint64_t>(product)};
#else
  // Four products of 32-bit halves; no sum of them overflows 64 bits.
  const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
  const uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const uint64_t lowLow = aLow * bLow;
  const uint64_t lowHigh = aLow * bHigh;
  const uint64_t middle = aHigh * bLow + (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu);
  return {aHigh * bHigh + (middle >> 32) + (lowHigh >> 32), (middle << 32) | (lowLow & 0xFFFFFFFFu)};
#endif
}

// floor(product / 2^shift), shift from 0 to 127, for a quotient below 2^64.
uint64_t ShiftDown(WideProduct product, int shift) {
  if (shift >= 64) return product.high >> (shift - 64);
  if (shift == 0) return product.low;
  return product.high << (64 - shift) | product.low >> shift;
}

// The number of decimal digits of v, from 1 to 16 (v below 10^16).
int DecimalDigits(uint64_t v) {
  if (v == 0) return 1;
  const int bits = 64 - __builtin_clzll(v);
  // floor(bits * log10(2)): the digits of v, or one fewer.
  const int guess = bits * 1233 >> 12;
  return guess + (v >= kIntegerPowers[guess]);
}

// How many of the two digits of each pair "00" to "99" are not '0'.
constexpr std::array<uint8_t, 100> kNonzeroInPair = [] {
  std::array<uint8_t, 100> counts{};
  for (int i = 0; i < 100; ++i) counts[i] = static_cast<uint8_t>((i / 10 != 0) + (i % 10 != 0));
  return counts;
}();

// WriteDigits for a value below 10^16, returning how many of the digits are
// not '0', counted by pairs beside the writing rather than read back.
inline int WriteCountedDigits(uint64_t value, int count, char* end) {
  constexpr uint64_t kEightDigits = 100000000;
  int nonzero = 0;
  if (count > 8) {
    uint32_t low = static_cast<uint32_t>(value % kEightDigits);
    for (int i = 0; i < 4; ++i) {
      const uint32_t quotient = low / 100, pair = low - 100 * quotient;
      end -= 2;
      std::memcpy(end, &kDigitPairs[2 * pair], 2);
      nonzero += kNonzeroInPair[pair];
      low = quotient;
    }
    value /= kEightDigits;
    count -= 8;
  }
  uint32_t rest = static_cast<uint32_t>(value);
  for (; count >= 2; count -= 2) {
    const uint32_t quotient = rest / 100, pair = rest - 100 * quotient;
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * pair], 2);
    nonzero += kNonzeroInPair[pair];
    rest = quotient;
  }
  if (count == 1) {
    *--end = static_cast<char>('0' + rest);
    nonzero += rest != 0;
  }
  return nonzero;
}

// The inverse of odd `a` modulo 2^64 (Newton's iteration: each step doubles
// the correct low bits, three of them right from the start).
constexpr uint64_t InverseModulo64(uint64_t a) {
  uint64_t x = a;
  for (int i = 0; i < 5; ++i) x *= 2 - a * x;
  return x;
}

// Divides v (nonzero) by 10^k when 10^k divides it, and says whether it did.
// v * 5^-k mod 2^64 is v / 5^k when 5^k divides v and above
// (2^64 - 1) / 5^k otherwise; rotated right by k it is v / 10^k when 2^k
// divides that too, and at least 2^(64 - k) otherwise (Granlund and
// Montgomery's test).
template <int k>
bool DivideByPowerOfTen(uint64_t& v) {
  constexpr uint64_t inverse = InverseModulo64(kPowersOfFive[k]);
  constexpr uint64_t most = UINT64_MAX / kIntegerPowers[k];
  static_assert(inverse * kPowersOfFive[k] == 1, "the inverse of 5^k modulo 2^64");
  const uint64_t product = v * inverse;
  const uint64_t rotated = product >> k | product << (64 - k);
  if (rotated > most) return false;
  v = rotated;
  return true;
}

// Drops the trailing zeros of v (nonzero, below 10^16) and returns how many
// there were: at most 15, found as 8, 4, 2 and 1.
int DropTrailingZeros(uint64_t& v) {
  int zeros = 0;
  if (DivideByPowerOfTen<8>(v)) zeros += 8;
  if (DivideByPowerOfTen<4>(v)) zeros += 4;
  if (DivideByPowerOfTen<2>(v)) zeros += 2;
  if (DivideByPowerOfTen<1>(v)) zeros += 1;
  return zeros;
}

// Enough '0' characters for the leading zeros of any kept fraction.
constexpr char kZeroDigits[32] = "0000000000000000000000000000000";

// The fixed text of finite d below 2^53 in size whose fraction is exact in
// 99 digits and needs at most 27 digits for its kept ones; 0 for any other,
// with nothing useful written. d = 0 gives "0.0" or "-0.0". Writes up to 32
// bytes past the text's end (at most 50 in all).
size_t FastFixedText(double d, char* text) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const bool negative = bits >> 63 != 0;
  const int biased = static_cast<int>(bits >> 52 & 0x7FF);
  const uint64_t mantissa = (bits & 0xFFFFFFFFFFFFFu) | uint64_t{1} << 52;
  // |d| = mantissa * 2^-q.
  const int q = 1075 - biased;
  if (q < 0 || q > kFixedDigits) {
    if ((bits << 1) != 0) return 0;  // 2^53 and above, subnormals, tiny values, infinities, NaN
    // Zero, of either sign: "0.0" or "-0.0".
    std::memcpy(text, negative ? "-0.0" : "0.0", negative ? 5 : 4);
    return negative ? 4 : 3;
  }
  const uint64_t integer = q >= 64 ? 0 : mantissa >> q;
  const uint64_t fraction = q >= 64 ? mantissa : mantissa & ((uint64_t{1} << q) - 1);

  char* out = text;
  *out = '-';
  out += negative;
  const int integerDigits = DecimalDigits(integer);
  // The characters before the point that are not '0', the sign among them.
  const int counted = negative + WriteCountedDigits(integer, integerDigits, out + integerDigits);
  out += integerDigits;
  if (counted >= kCountedDigits) {
    *out = '\0';
    return static_cast<size_t>(out - text);
  }
  if (fraction == 0) {
    std::memcpy(out, ".0", 3);
    return static_cast<size_t>(out + 2 - text);
  }

  // f = fraction / 2^q lies in [2^(width - 1 - q), 2^(width - q)), so its
  // leading zeros number zeros or zeros - 1, zeros = floor((q - width + 1) log10 2)
  // (78913 / 2^18 gives that floor exactly for every exponent of a double).
  const int wanted = kCountedDigits - counted;
  const int width = 64 - __builtin_clzll(fraction);
  const int zeros = (q - width + 1) * 78913 >> 18;
  const int k = zeros + wanted;
  if (k > kMostFixedPower) return 0;
  const WideProduct scaled = MultiplyWide(fraction, kPowersOfFive[k]);
  // f * 10^k = fraction * 5^k / 2^(q - k), below 10^(wanted + 1) < 2^54.
  uint64_t kept = k <= q ? ShiftDown(scaled, q - k) : scaled.low << (k - q);
  int leading = zeros;
  if (kept >= kIntegerPowers[wanted]) {
    // One leading zero fewer than the estimate: one digit too many.
    kept /= 10;
    --leading;
  }

  *out++ = '.';
  std::memcpy(out, kZeroDigits, sizeof kZeroDigits);
  out += leading;
  // The trimming leaves one zero behind the last other digit.
  const int dropped = DropTrailingZeros(kept);
  const int written = wanted - dropped;
  WriteDigits(kept, written, out + written);
  out += written;
  *out = '0';
  out += dropped > 0;
  *out = '\0';
  return static_cast<size_t>(out - text);
}

}  // namespace

size_t FixedText(double d, char (&text)[kTextBytes]) {
  if (const size_t length = FastFixedText(d, text)) return length;
  return FormattedFixedText(d, text);
}

size_t ScientificText(double d, int32_t digits, char (&text)[kTextBytes]) {
  // A negative precision given as an argument counts as none: six digits.
  const int precision = digits < 0 ? kDefaultPrecision : digits > kExactPrecision ? kExactPrecision : digits;
  if (!std::isfinite(d)) {
    std::snprintf(text, kScientificBytes, "%.*e", precision, d);
    return std::strlen(text);
  }
  if (const size_t length = ScaledScientific(d, precision, text)) return length;
  // Renderings that fit the kept characters are written in place; longer
  // ones in full elsewhere, then cut.
  if (static_cast<size_t>(precision) + kLongestScientific - kExactPrecision <= kScientificChars) {
    const auto written = std::to_chars(text, text + kScientificChars, d, std::chars_format::scientific, precision);
    *written.ptr = '\0';
    return static_cast<size_t>(written.ptr - text);
  }
  char full[kLongestScientific];
  const auto written = std::to_chars(full, full + sizeof full, d, std::chars_format::scientific, precision);
  const size_t length = std::min<size_t>(static_cast<size_t>(written.ptr - full), kScientificChars);
  std::memcpy(text, full, length);
  text[length] = '\0';
  return length;
}

}  // namespace number_text
