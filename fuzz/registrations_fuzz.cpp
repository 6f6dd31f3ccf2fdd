// Fuzzes every registration of the method table through the runtime, as the
// host calls it: the input picks a registration and a host road (string-data
// copies from the host, copies made by the plug-in, converted strings), then
// a value of its type for each parameter (nil or bytes with any encoding tag,
// integers and doubles with their boundaries), and the method is called
// through its registered function and declaration. Every call must leave
// nothing alive (host strings, objects, copies, blocks, work buffers), leave
// its arguments as they were, raise nothing but the similarity methods'
// out-of-memory exception, and give a result that keeps what the methods
// promise for every input: its tag, the lengths that are fixed, and, where a
// plain reference exists, exactly the reference's bytes (text methods are
// judged on the host's UTF-8 form of their arguments, as their views read them).
//
// The plug-in's heap refuses anything above 256 KiB, so that any length or
// size argument reaches its checks without taking the machine's memory; a
// refused buffer gives the method's failure result, which is accepted.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bytes/kernels/bitwise_key.h"
#include "encodings/kernels/code_page_tables.h"
#include "encodings/kernels/hex_dump.h"
#include "fuzz/fuzz_input.h"
#include "numeric/kernels/jaro_winkler.h"
#include "platform/memory_blocks.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "tests/support/reference/byte_combination.h"
#include "tests/support/reference/byte_inspection.h"
#include "tests/support/reference/code_pages.h"
#include "tests/support/reference/hex.h"
#include "tests/support/reference/quoted_printable.h"
#include "tests/support/reference/similarity.h"
#include "tests/support/reference/sql_text.h"
#include "tests/support/reference/url.h"
#include "tests/support/test_heap.h"
#include "tools/zqt/invocation.h"
#include "tools/zqt/plugin_loader.h"

namespace {

constexpr const char* kTarget = "registrations_fuzz";
constexpr size_t kHeapLimit = size_t{1} << 18;

void Check(bool condition, const char* what) { fuzz::Check(condition, kTarget, what); }

constexpr uint32_t kTags[] = {EncodingUTF8,  EncodingUTF16,         EncodingNone,  EncodingMacRoman,
                              EncodingASCII, EncodingWindowsLatin1, EncodingUTF32, 0x1234};

// One argument as decoded, kept beside the host value to judge the result.
struct Value {
  bool nil = false;
  std::string bytes;
  uint32_t encoding = 0;
  int32_t integer = 0;
  bool boolean = false;
  double real = 0;
};

// The registrations, read once; the functions are the same on every road.
const std::vector<zqt::Method>& Methods() {
  static const std::unique_ptr<zqt::Plugin> plugin = [] {
    REALPluginMain(&runtime::Resolve);
    return zqt::Plugin::FromRegistrations(runtime::Registrations());
  }();
  return plugin->Methods();
}

void StartOnRoad(int road) {
  runtime::testing::ResetControls();
  if (road == 1) runtime::testing::SetUnavailable("PluginGetStringData");
  if (road == 2) runtime::testing::SetHostVersion(std::nullopt);
  REALPluginMain(&runtime::Resolve);
}

// The host's UTF-16 form of a value, as the plug-in's conversions get it;
// nullopt for nil or a code the host does not know.
std::optional<std::u16string> Utf16Of(const Value& v) {
  if (v.nil) return std::nullopt;
  auto converted =
      runtime::Convert({reinterpret_cast<const uint8_t*>(v.bytes.data()), v.bytes.size()}, v.encoding, EncodingUTF16);
  if (!converted) return std::nullopt;
  std::u16string units(converted->size() / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), converted->data(), units.size() * 2);
  return units;
}

// The UTF-8 form that a text view gives of a value: the host's conversion
// (raw bytes read as Mac Roman); empty for nil or a code the host does not know.
std::string Utf8Of(const Value& v) {
  if (v.nil) return {};
  auto converted =
      runtime::Convert({reinterpret_cast<const uint8_t*>(v.bytes.data()), v.bytes.size()}, v.encoding, EncodingUTF8);
  return converted ? std::string(converted->begin(), converted->end()) : std::string();
}

// The widened units that the similarity methods read: the host's UTF-16 form
// without an optional leading 0xFEFF and then an optional 0xFFFE, each unit
// on its own; empty for nil or a code the host does not know.
std::vector<uint32_t> WidenedOf(const Value& v) {
  const std::optional<std::u16string> utf16 = Utf16Of(v);
  if (!utf16) return {};
  std::u16string_view units = *utf16;
  if (!units.empty() && units[0] == 0xFEFF) units.remove_prefix(1);
  if (!units.empty() && units[0] == 0xFFFE) units.remove_prefix(1);
  return std::vector<uint32_t>(units.begin(), units.end());
}

// The full cost matrix of the plain distance has la x lb cells.
constexpr size_t kLargestPlainMatrix = size_t{1} << 18;

// LevenshteinDistanceZQT written plainly: 1.0 for an empty side, else the
// shorter length and the distance divided twice.
double PlainLevenshtein(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.empty() || b.empty()) return 1.0;
  const double q =
      static_cast<double>(std::min(a.size(), b.size())) / static_cast<double>(reference::OsaDistance(a, b));
  return 1.0 / q;
}

// JaroWinklerDistanceZQT written plainly from the Jaro counts.
double PlainJaroWinklerDistance(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  const int64_t la = static_cast<int64_t>(a.size()), lb = static_cast<int64_t>(b.size());
  double similarity = 0.0;
  if (la == 0) {
    similarity = lb == 0 ? 1.0 : 0.0;
  } else if (const similarity::JaroCounts c = reference::JaroMatch(a, b); c.matches > 0) {
    const int64_t m = c.matches, h = c.transpositions / 2;
    double jaro = ((double(m) / double(la) + double(m) / double(lb)) + double(m - h) / double(m)) / 3.0;
    if (jaro > 0.7) {
      const int64_t p = std::min({la, int64_t{4}, lb});
      int64_t l = 0;
      while (l < p && a[l] == b[l]) ++l;
      if (l > 0) jaro = jaro + (double(l) * 0.1) * (1.0 - jaro);
    }
    similarity = jaro;
  }
  return 1.0 - similarity;
}

// Tag removal written plainly: brackets counted byte by byte, the depth not
// held at 0, the replacement (cut at its first zero byte) once per byte inside.
std::string RemoveTags(const std::string& text, const std::string* replacement) {
  std::string out;
  int64_t depth = 0;
  for (char c : text) {
    if (c == '<') ++depth;
    else if (c == '>') --depth;
    else if (depth == 0) out += c;
    else if (replacement) out += replacement->substr(0, replacement->find('\0'));
  }
  return out;
}

std::string Utf8OfUnits(const std::u16string& units) {
  auto utf8 =
      runtime::Convert({reinterpret_cast<const uint8_t*>(units.data()), units.size() * 2}, EncodingUTF16, EncodingUTF8);
  return utf8 ? std::string(utf8->begin(), utf8->end()) : std::string();
}

const zqt::StringResult& StringOf(const zqt::Outcome& o) { return std::get<zqt::StringResult>(o.result); }

// The result is nil when `expected` is empty, else exactly those bytes with that tag.
void ExpectBytes(const zqt::Outcome& o, std::string_view expected, uint32_t encoding, const char* what) {
  const zqt::StringResult& r = StringOf(o);
  if (expected.empty()) {
    Check(r.nil, what);
  } else {
    Check(!r.nil && r.bytes == expected && r.encoding == encoding, what);
  }
}

// Nil, or a string tagged `encoding`; results made from computed bytes are
// never empty (no bytes give nil), the host's own conversions may be.
void ExpectTagOrNil(const zqt::Outcome& o, uint32_t encoding, const char* what, bool hostConversion = false) {
  const zqt::StringResult& r = StringOf(o);
  Check(r.nil || ((hostConversion || !r.bytes.empty()) && r.encoding == encoding), what);
}

// The line length that the quoted-printable encoder keeps between calls,
// followed here as the methods set it.
int32_t gLineLen = 72;

void CheckResult(const zqt::Method& method, const std::vector<Value>& a, const zqt::Outcome& o) {
  const std::string& name = method.declaration->name;
  const size_t arity = a.size();
  auto is = [&](std::string_view n, size_t count) { return name == n && arity == count; };

  if (is("ScientificStrZQT", 2) || is("StrZQT", 1)) {
    Check(!StringOf(o).nil && StringOf(o).encoding == EncodingASCII, "a number text is nil or not ASCII");
  } else if (is("RandomBytesStringZQT", 2)) {
    const zqt::StringResult& r = StringOf(o);
    const int32_t length = a[0].integer;
    if (length < 1 || size_t(length) > kHeapLimit) {
      Check(r.nil, "random bytes for a length below 1, or refused, are not nil");
    } else {
      Check(!r.nil && r.bytes.size() == size_t(length), "random bytes do not have the length asked for");
      Check(r.encoding == (a[1].boolean ? EncodingASCII : EncodingNone), "random bytes carry the wrong tag");
      if (a[1].boolean) {
        for (unsigned char c : r.bytes) Check(c >= 32 && c <= 127, "a random text byte outside 32 to 127");
      }
    }
  } else if (is("GetUnicodeMarkersZQT", 1)) {
    const int32_t kind = a[0].integer;
    const char* expected = "";
    if (kind == 1 || kind == 2 || kind == 4 || kind == 5 || kind == 7) expected = "\xEF\xBB\xBF";
    if (kind == 3) expected = "\xEF\xBF\xBE";
    const zqt::StringResult& r = StringOf(o);
    if (kind == 6) {
      Check(!r.nil && r.bytes == std::string(1, '\0') && r.encoding == EncodingUTF8, "mark 6 is not U+0000");
    } else {
      ExpectBytes(o, expected, EncodingUTF8, "a byte-order mark differs");
    }
  } else if (name == "StringANDZQT" || name == "StringORZQT" || name == "StringXORZQT" || name == "StringXOR2ZQT") {
    std::string expected;
    if (!a[0].nil && !a[1].nil && !a[1].bytes.empty()) {
      if (name == "StringXOR2ZQT") expected = reference::XorWithKeyAndPosition(a[0].bytes, a[1].bytes);
      else {
        const bytes::BitwiseOp op = name == "StringANDZQT"  ? bytes::BitwiseOp::kAnd
                                    : name == "StringORZQT" ? bytes::BitwiseOp::kOr
                                                            : bytes::BitwiseOp::kXor;
        expected = reference::CombineWithKey(op, a[0].bytes, a[1].bytes);
      }
    }
    ExpectBytes(o, expected, EncodingNone, "a bitwise result differs from the byte-by-byte rule");
  } else if (is("UnicodeStringZQT", 1)) {
    ExpectTagOrNil(o, EncodingUTF16, "UnicodeStringZQT is not tagged UTF-16", /*hostConversion=*/true);
  } else if (is("NativeStringZQT", 1)) {
    ExpectTagOrNil(o, EncodingUTF8, "NativeStringZQT is not tagged UTF-8", /*hostConversion=*/true);
  } else if (is("DecodingFromMySQLZQT", 1)) {
    ExpectBytes(o, reference::UnescapeMySQL(a[0].bytes), EncodingNone, "MySQL decoding differs from the reference");
  } else if (is("EncodingToHTMLZQT", 1)) {
    ExpectTagOrNil(o, EncodingUTF8, "the HTML encoding is not tagged UTF-8");
  } else if (is("DecodingFromHTMLZQT", 1)) {
    ExpectTagOrNil(o, EncodingUTF8, "the HTML decoding is not tagged UTF-8");
    if (!StringOf(o).nil) {
      const std::optional<std::u16string> in = Utf16Of(a[0]);
      Value out{false, StringOf(o).bytes, EncodingUTF8};
      Check(in && Utf16Of(out)->size() <= in->size(), "HTML decoding lengthened the text");
    }
  } else if (name == "EncodingToURLZQT") {
    const int32_t options = arity == 2 ? a[1].integer : 0;
    ExpectBytes(o, reference::EncodeURL(a[0].bytes, options), EncodingASCII, "URL encoding differs from the reference");
  } else if (name == "DecodingFromURLZQT") {
    const int32_t options = arity == 2 ? a[1].integer : 0;
    ExpectBytes(o, reference::DecodeURL(a[0].bytes, options), EncodingNone, "URL decoding differs from the reference");
  } else if (name == "EncodingToQuotedPrintableZQT") {
    const int32_t lineLen = arity == 2 ? a[1].integer : 72;
    if (lineLen >= 2) gLineLen = lineLen;
    const std::string expected = a[0].nil ? "" : reference::EncodeQuotedPrintable(a[0].bytes, gLineLen).bytes;
    ExpectBytes(o, expected, EncodingASCII, "quoted-printable encoding differs from the reference");
  } else if (is("DecodingFromQuotedPrintableZQT", 1)) {
    ExpectBytes(o, reference::DecodeQuotedPrintable(a[0].bytes).bytes, EncodingASCII,
                "quoted-printable decoding differs from the reference");
  } else if (is("HexstringZQT", 7)) {
    const hex::Layout layout{a[1].integer,
                             a[2].integer,
                             {reinterpret_cast<const uint8_t*>(a[3].bytes.data()), a[3].bytes.size()},
                             {reinterpret_cast<const uint8_t*>(a[4].bytes.data()), a[4].bytes.size()},
                             {reinterpret_cast<const uint8_t*>(a[5].bytes.data()), a[5].bytes.size()},
                             {reinterpret_cast<const uint8_t*>(a[6].bytes.data()), a[6].bytes.size()}};
    hex::BufferSizes sizes;
    const bool fits = !a[0].nil && hex::ComputeBufferSizes(a[0].bytes.size(), layout, &sizes);
    if (!fits || sizes.output > kHeapLimit) {
      // Past its sizes, or refused by the heap.
      Check(StringOf(o).nil, "a dump past its sizes, or without its buffer, is not nil");
    } else if (sizes.padded > kHeapLimit) {
      // Made, but too large for the reference, which builds the padded text in full.
      ExpectTagOrNil(o, EncodingASCII, "a dump is not tagged ASCII");
    } else {
      ExpectBytes(
          o,
          reference::Hexstring(a[0].bytes, a[1].integer, a[2].integer, a[3].bytes, a[4].bytes, a[5].bytes, a[6].bytes),
          EncodingASCII, "the hex dump differs from the reference");
    }
  } else if (is("EncodingToISO8859ZQT", 1) || is("EncodingToCP1252ZQT", 1)) {
    const CodePageTable& table = name == "EncodingToCP1252ZQT" ? escapecharsCP1252 : escapecharsISO8859;
    const std::optional<std::u16string> units = Utf16Of(a[0]);
    ExpectBytes(o, units ? reference::EncodeCodePageUnits(*units, table) : "", EncodingNone,
                "code-page encoding differs from the reference");
  } else if (is("DecodingFromISO8859ZQT", 1) || is("DecodingFromCP1252ZQT", 1)) {
    const CodePageTable& table = name == "DecodingFromCP1252ZQT" ? escapecharsCP1252 : escapecharsISO8859;
    ExpectBytes(o, Utf8OfUnits(reference::DecodeCodePageBytes(a[0].bytes, table)), EncodingUTF8,
                "code-page decoding differs from the reference");
  } else if (is("EncodingToHexZQT", 1)) {
    ExpectBytes(o, reference::EncodeHex(a[0].bytes), EncodingASCII, "hex encoding differs (length 2n)");
  } else if (is("DecodingFromHexZQT", 1)) {
    ExpectBytes(o, reference::DecodeHex(a[0].bytes), EncodingNone, "hex decoding differs (length n / 2)");
  } else if (is("ReplaceNonPrintableCharactersZQT", 2)) {
    ExpectBytes(o, reference::ReplaceNonPrintable(a[0].bytes, a[1].integer), EncodingASCII,
                "the replacement differs (length n)");
  } else if (name == "IsASCIIStringZQT") {
    const int32_t mode = arity == 2 ? a[1].integer : 0;
    Check(std::get<bool>(o.result) == reference::IsAscii(a[0].bytes, mode), "the ASCII test differs");
  } else if (name == "RemoveHTMLTagsZQT" || name == "RemoveHTMLTagsWithZQT") {
    const std::string replacement = arity == 2 ? Utf8Of(a[1]) : std::string();
    const bool withReplacement = arity == 2 && !a[1].nil;
    ExpectBytes(o, a[0].nil ? "" : RemoveTags(Utf8Of(a[0]), withReplacement ? &replacement : nullptr), EncodingUTF8,
                "tag removal differs from the plain one");
  } else if (is("SQLReplaceBooleanZQT", 1)) {
    ExpectBytes(o, reference::ReplaceSQLBooleans(Utf8Of(a[0])), EncodingUTF8,
                "the TRUE/FALSE replacement differs from the plain one");
  } else if (name == "ConcatBinaryStringsZQT") {
    std::string expected;
    for (const Value& v : a) expected += v.bytes;
    ExpectBytes(o, expected, EncodingNone, "the concatenation is not the arguments' bytes in order");
  } else if (is("StrCompBytesZQT", 2)) {
    Check(std::get<int32_t>(o.result) == reference::CompareBytes(a[0].bytes, a[1].bytes), "byte order differs");
  } else if (is("StrCompCharactersZQT", 2)) {
    const int32_t order = std::get<int32_t>(o.result);
    Check(order >= -1 && order <= 1, "character order outside -1 to 1");
    // Nil reports code 0, as Mac Roman does.
    const uint32_t codeA = a[0].nil ? 0 : a[0].encoding, codeB = a[1].nil ? 0 : a[1].encoding;
    if (codeA == codeB) Check(order == reference::CompareBytes(a[0].bytes, a[1].bytes), "same codes: not byte order");
    else Check(order == reference::CompareBytes(Utf8Of(a[0]), Utf8Of(a[1])), "other codes: not UTF-8 order");
  } else if (is("CountOccurancesZQT", 2)) {
    Check(std::get<int32_t>(o.result) == int32_t(reference::CountOccurrences(a[0].bytes, a[1].bytes)),
          "the count differs from the plain scan");
  } else if (is("DetectUnicodeMarkersZQT", 1)) {
    const std::string_view s = a[0].bytes;
    int32_t kind = 0;
    if (s.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) kind = 6;
    else if (s.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) kind = 7;
    else if (s.substr(0, 3) == "\xEF\xBB\xBF") kind = 1;
    else if (s.substr(0, 2) == "\xFE\xFF") kind = 3;
    else if (s.substr(0, 2) == "\xFF\xFE") kind = 4;
    Check(std::get<int32_t>(o.result) == kind, "the detected mark differs");
  } else if (is("StringIsHTMLreadyZQT", 1)) {
    bool ready = true;
    if (!a[0].nil) {
      const uint32_t e = a[0].encoding;
      ready = e == EncodingMacRoman || e == EncodingWindowsLatin1 || e == EncodingASCII || e == EncodingUTF8;
      for (unsigned char c : a[0].bytes)
        ready = ready && c < 0x80 && c != '"' && c != '&' && c != '\'' && c != '<' && c != '>';
    }
    Check(std::get<bool>(o.result) == ready, "HTML readiness differs");
  } else if (is("LevenshteinDistanceZQT", 2) || is("JaroWinklerDistanceZQT", 2)) {
    const double d = std::get<double>(o.result);
    const std::vector<uint32_t> unitsA = WidenedOf(a[0]), unitsB = WidenedOf(a[1]);
    const bool levenshtein = name == "LevenshteinDistanceZQT";
    if (unitsA.size() * unitsB.size() > kLargestPlainMatrix) {
      Check(levenshtein ? d >= 0.0 : d >= 0.0 && d <= 1.0, "a similarity figure out of its range");
    } else if (levenshtein) {
      Check(d == PlainLevenshtein(unitsA, unitsB), "the Levenshtein figure differs from the plain one");
    } else {
      Check(d == PlainJaroWinklerDistance(unitsA, unitsB), "the Jaro-Winkler distance differs from the plain one");
    }
  } else {
    Check(false, "a registration that the fuzzer does not know");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<zqt::Method>& methods = Methods();
  fuzz::FuzzInput in(data, size);
  const zqt::Method& method = methods[in.Below(methods.size())];
  StartOnRoad(static_cast<int>(in.Below(3)));
  memory_blocks::ClearRequests();
  test::heap::ClearFailures();
  test::heap::RefuseAbove(kHeapLimit);

  std::vector<Value> values;
  zqt::Arguments arguments;
  for (const zqt::Parameter& p : method.declaration->parameters) {
    Value v;
    switch (p.type) {
      case zqt::Type::kString: {
        const uint8_t selector = in.Byte();
        v.nil = selector % 9 == 8;
        v.encoding = kTags[selector % 8];
        if (!v.nil) v.bytes = std::string(in.Text());
        arguments.AddString(v.nil ? nullptr : runtime::NewString(v.bytes, v.encoding));
        break;
      }
      case zqt::Type::kInteger: arguments.AddInteger(v.integer = in.Integer()); break;
      case zqt::Type::kBoolean: arguments.AddBoolean(v.boolean = in.Bool()); break;
      case zqt::Type::kDouble: arguments.AddDouble(v.real = in.Double()); break;
    }
    values.push_back(std::move(v));
  }

  const zqt::Outcome outcome = zqt::Invoke(method, arguments);
  Check(outcome.leaked == 0, "a host string, object, copy or block was left alive");
  Check(test::heap::Live() == 0, "a work buffer was left alive");
  Check(!outcome.argumentsChanged, "an argument changed");
  if (outcome.exception) {
    // Only the similarity methods raise, when a work buffer is refused, and
    // they give 1.0 (Levenshtein) or 0.0 (Jaro-Winkler) with it.
    const std::string& name = method.declaration->name;
    const double onFailure = name == "LevenshteinDistanceZQT" ? 1.0 : 0.0;
    Check(name == "LevenshteinDistanceZQT" || name == "JaroWinklerDistanceZQT",
          "an exception from a method that never raises");
    Check(outcome.exception->className == "OutOfMemoryException" &&
              outcome.exception->message == "Failed to allocate memory for temporary buffer.",
          "an exception other than the out-of-memory one");
    Check(std::get<double>(outcome.result) == onFailure, "the value given with the exception differs");
  } else {
    CheckResult(method, values, outcome);
  }
  test::heap::ClearFailures();
  return 0;
}
