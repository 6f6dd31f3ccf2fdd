// The peers' side of the side-by-side comparison (bench/compare.py): times one
// job of a C or C++ library that does what one of our methods does, on the
// bytes of files, and prints the time per call as one JSON line, with the same
// timer as compare_ours. The peers are Debian's libxml2, GMime 3, OpenSSL,
// libsodium, libcurl, ICU, iconv and fmt, the standard library's to_chars and
// string_view::find, and rapidfuzz-cpp when the build found it
// (ZQT_RAPIDFUZZ_DIR); besides them, two floors (copies that any result of
// that size costs) and our similarity kernels on the same units as
// rapidfuzz, for the rows that compare kernels. None of this is part of the
// plug-in. Preparation (opening converters, output buffers, cached scorers)
// is not timed; outputs go to buffers made beforehand, except where the
// library itself allocates its result (libcurl), which is then freed inside
// the timed loop.
//
//   compare_peers --job NAME [--arg ARG]... [--seconds S]
//   compare_peers --job NAME [--arg ARG]... --output PATH   one call, its output written
//   compare_peers --job NAME [--arg ARG]... --calls N      N untimed calls (for callgrind)
//   compare_peers --list                                      the jobs, one a line
// ARG: file:PATH[:ENCODING] (the file's bytes; the encoding is not looked at:
//      each job says how it reads them), double:X, int:N.
#include <curl/curl.h>
#include <fmt/format.h>
#include <gmime/gmime-encodings.h>
#include <iconv.h>
#include <libxml/HTMLparser.h>
#include <openssl/crypto.h>
#include <sodium.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/compare_timing.h"
#include "numeric/kernels/jaro_winkler.h"
#include "numeric/kernels/osa_distance.h"

#if ZQT_HAVE_RAPIDFUZZ
#include <rapidfuzz/distance.hpp>
#endif

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "compare_peers: %s\n", message.c_str());
  std::exit(2);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Argument {
  std::string bytes;
  double real = 0;
  long integer = 0;
};

Argument ParseArgument(const std::string& text) {
  Argument a;
  if (text.rfind("file:", 0) == 0) {
    std::string path = text.substr(5);
    // A trailing ":NAME" names an encoding for compare_ours; a path of ours never holds a colon.
    if (const size_t colon = path.rfind(':'); colon != std::string::npos) path = path.substr(0, colon);
    a.bytes = ReadFile(path);
  } else if (text.rfind("double:", 0) == 0) {
    a.real = std::stod(text.substr(7));
  } else if (text.rfind("int:", 0) == 0) {
    a.integer = std::stol(text.substr(4));
  } else {
    Fail("cannot read argument " + text);
  }
  return a;
}

// Keeps the compiler from dropping a store that nothing reads.
inline void Escape(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

// One job: a call on prepared input, and what the last call wrote.
struct Job {
  std::function<void()> call;
  std::function<std::string()> output;
};

// An output buffer and the length of the last output in it.
struct Out {
  explicit Out(size_t capacity) : bytes(capacity + 1) {}
  std::vector<unsigned char> bytes;
  size_t length = 0;
  std::string Text() const { return std::string(reinterpret_cast<const char*>(bytes.data()), length); }
};

Job Buffered(std::shared_ptr<Out> out, std::function<void()> call) {
  return {std::move(call), [out] { return out->Text(); }};
}

const std::string& Bytes(const std::vector<Argument>& a, size_t i) {
  if (i >= a.size()) Fail("this job needs " + std::to_string(i + 1) + " file arguments");
  return a[i].bytes;
}

// UTF-16 units from little-endian bytes, as the comparison writes them.
std::vector<UChar> Units16(const std::string& bytes) {
  std::vector<UChar> units(bytes.size() / 2);
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  return units;
}

std::string Utf16Bytes(const UChar* units, size_t n) {
  return std::string(reinterpret_cast<const char*>(units), n * 2);
}

// 32-bit units from UTF-8 text (the similarity inputs are well formed).
std::vector<uint32_t> Units32(const std::string& utf8) {
  std::vector<uint32_t> units;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    uint32_t u = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) u = u << 6 | (utf8[i + k] & 0x3F);
    units.push_back(u);
    i += 1 + extra;
  }
  return units;
}

UConverter* OpenConverter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* c = ucnv_open(name, &status);
  if (U_FAILURE(status)) Fail(std::string("ICU cannot open ") + name + ": " + u_errorName(status));
  return c;
}

void CheckIcu(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) Fail(std::string(what) + ": " + u_errorName(status));
}

// ---- HTML entities: libxml2 --------------------------------------------------

Job LibxmlEncodeEntities(const std::vector<Argument>& a) {
  auto in = std::make_shared<std::string>(Bytes(a, 0));
  // The longest reference, "&thetasym;" or "&#1114111;", is 10 bytes for at least one byte of input.
  auto out = std::make_shared<Out>(in->size() * 10 + 16);
  // The quotation mark is escaped, as ours escapes it; the apostrophe is not (libxml2 takes one quote).
  auto encode = [in, out] {
    int outLength = static_cast<int>(out->bytes.size());
    int inLength = static_cast<int>(in->size());
    const int status = htmlEncodeEntities(out->bytes.data(), &outLength,
                                          reinterpret_cast<const unsigned char*>(in->data()), &inLength, '"');
    out->length = static_cast<size_t>(outLength);
    Escape(out->bytes.data());
    return status == 0 && inLength == static_cast<int>(in->size());
  };
  if (!encode()) Fail("htmlEncodeEntities did not take the whole input");
  return Buffered(out, [encode] { encode(); });
}

// ---- Quoted-printable: GMime 3 -------------------------------------------------

Job GmimeQuotedEncode(const std::vector<Argument>& a) {
  auto in = std::make_shared<std::string>(Bytes(a, 0));
  auto out = std::make_shared<Out>(GMIME_QP_ENCODE_LEN(in->size()) + 16);
  return Buffered(out, [in, out] {
    int state = -1;  // GMime's initial state of the quoted-printable encoder
    guint32 save = 0;
    out->length = g_mime_encoding_quoted_encode_close(reinterpret_cast<const unsigned char*>(in->data()), in->size(),
                                                      out->bytes.data(), &state, &save);
    Escape(out->bytes.data());
  });
}

Job GmimeQuotedDecode(const std::vector<Argument>& a) {
  auto in = std::make_shared<std::string>(Bytes(a, 0));
  auto out = std::make_shared<Out>(in->size() + 16);
  return Buffered(out, [in, out] {
    int state = 0;
    guint32 save = 0;
    out->length = g_mime_encoding_quoted_decode_step(reinterpret_cast<const unsigned char*>(in->data()), in->size(),
                                                     out->bytes.data(), &state, &save);
    Escape(out->bytes.data());
  });
}

// ---- Hex: OpenSSL and libsodium ------------------------------------------------

Job OpensslToHex(const std::vector<Argument>& a) {
  auto in = std::make_shared<std::string>(Bytes(a, 0));
  auto out = std::make_shared<Out>(in->size() * 2 + 1);
  return Buffered(out, [in, out] {
    size_t length = 0;
    OPENSSL_buf2hexstr_ex(reinterpret_cast<char*>(out->bytes.data()), out->bytes.size(), &length,
                          reinterpret_cast<const unsigned char*>(in->data()), in->size(), '\0');
    out->length = length > 0 ? length - 1 : 0;  // the length counts the terminating zero
    Escape(out->bytes.data());
  });
}

Job OpensslFromHex(const std::vector<Argument>& a) {
  auto in = std::make_shared<std::string>(Bytes(a, 0));  // std::string keeps the terminating zero it needs
  auto out = std::make_shared<Out>(in->size() / 2 + 1);
  return Buffered(out, [in, out] {
    size_t length = 0;
    if (!OPENSSL_hexstr2buf_ex(out->bytes.data(), out->bytes.size(), &length, in->c_str(), '\0')) length = 0;
    out->length = length;
    Escape(out->bytes.data());
  });
}

Job SodiumToHex(const std::vector<Argument>& a) {
  auto in = std::make_shared<std::string>(Bytes(a, 0));
  auto out = std::make_shared<Out>(in->size() * 2 + 1);
  return Buffered(out, [in, out] {
    sodium_bin2hex(reinterpret_cast<char*>(out->bytes.data()), out->bytes.size(),
                   reinterpret_cast<const unsigned char*>(in->data()), in->size());
    out->length = in->size() * 2;
    Escape(out->bytes.data());
  });
}

Job SodiumFromHex(const std::vector<Argument>& a) {
  auto in = std::make_shared<std::string>(Bytes(a, 0));
  auto out = std::make_shared<Out>(in->size() / 2 + 1);
  return Buffered(out, [in, out] {
    size_t length = 0;
    if (sodium_hex2bin(out->bytes.data(), out->bytes.size(), in->data(), in->size(), nullptr, &length, nullptr) != 0) {
      length = 0;
    }
    out->length = length;
    Escape(out->bytes.data());
  });
}

// ---- URL escapes: libcurl, which allocates each result -----------------------------

Job CurlEscape(const std::vector<Argument>& a) {
  auto in = std::make_shared<std::string>(Bytes(a, 0));
  std::shared_ptr<CURL> handle(curl_easy_init(), curl_easy_cleanup);
  auto run = [in, handle] { return curl_easy_escape(handle.get(), in->data(), static_cast<int>(in->size())); };
  return {[run] {
            char* e = run();
            Escape(e);
            curl_free(e);
          },
          [run] {
            char* e = run();
            std::string s = e ? e : "";
            curl_free(e);
            return s;
          }};
}

Job CurlUnescape(const std::vector<Argument>& a) {
  auto in = std::make_shared<std::string>(Bytes(a, 0));
  std::shared_ptr<CURL> handle(curl_easy_init(), curl_easy_cleanup);
  return {[in, handle] {
            int length = 0;
            char* d = curl_easy_unescape(handle.get(), in->data(), static_cast<int>(in->size()), &length);
            Escape(d);
            curl_free(d);
          },
          [in, handle] {
            int length = 0;
            char* d = curl_easy_unescape(handle.get(), in->data(), static_cast<int>(in->size()), &length);
            std::string s = d ? std::string(d, static_cast<size_t>(length)) : "";
            curl_free(d);
            return s;
          }};
}

// ---- Code pages: ICU and iconv ----------------------------------------------------

// Bytes of the code page to UTF-16 (output: little-endian UTF-16 bytes).
Job IcuToUChars(const std::vector<Argument>& a, const char* codePage) {
  auto in = std::make_shared<std::string>(Bytes(a, 0));
  std::shared_ptr<UConverter> c(OpenConverter(codePage), ucnv_close);
  auto out = std::make_shared<std::vector<UChar>>(in->size() + 1);
  auto length = std::make_shared<int32_t>(0);
  return {[in, c, out, length] {
            UErrorCode status = U_ZERO_ERROR;
            *length = ucnv_toUChars(c.get(), out->data(), static_cast<int32_t>(out->size()), in->data(),
                                    static_cast<int32_t>(in->size()), &status);
            Escape(out->data());
          },
          [out, length] { return Utf16Bytes(out->data(), static_cast<size_t>(*length)); }};
}

// Bytes of one encoding to another through ICU's pivot (ucnv_convertEx).
Job IcuConvertEx(const std::vector<Argument>& a, const char* from, const char* to, size_t growth) {
  auto in = std::make_shared<std::string>(Bytes(a, 0));
  std::shared_ptr<UConverter> source(OpenConverter(from), ucnv_close);
  std::shared_ptr<UConverter> target(OpenConverter(to), ucnv_close);
  UErrorCode status = U_ZERO_ERROR;
  // Unmappable characters are dropped, as our encoders drop them.
  ucnv_setFromUCallBack(target.get(), UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
  CheckIcu(status, "ucnv_setFromUCallBack");
  auto out = std::make_shared<Out>(in->size() * growth + 4);
  return Buffered(out, [in, source, target, out] {
    UErrorCode status = U_ZERO_ERROR;
    char* o = reinterpret_cast<char*>(out->bytes.data());
    const char* i = in->data();
    ucnv_convertEx(target.get(), source.get(), &o, o + out->bytes.size(), &i, i + in->size(), nullptr, nullptr, nullptr,
                   nullptr, /*reset=*/true, /*flush=*/true, &status);
    out->length = static_cast<size_t>(o - reinterpret_cast<char*>(out->bytes.data()));
    Escape(out->bytes.data());
  });
}

Job Iconv(const std::vector<Argument>& a, const char* from, const char* to, size_t growth) {
  auto in = std::make_shared<std::string>(Bytes(a, 0));
  iconv_t opened = iconv_open(to, from);
  if (opened == reinterpret_cast<iconv_t>(-1)) Fail(std::string("iconv cannot convert ") + from + " to " + to);
  std::shared_ptr<void> cd(opened, [](void* d) { iconv_close(static_cast<iconv_t>(d)); });
  auto out = std::make_shared<Out>(in->size() * growth + 4);
  return Buffered(out, [in, cd, out] {
    const auto d = static_cast<iconv_t>(cd.get());
    iconv(d, nullptr, nullptr, nullptr, nullptr);  // the initial state
    char* i = in->data();
    size_t inLeft = in->size();
    char* o = reinterpret_cast<char*>(out->bytes.data());
    size_t outLeft = out->bytes.size();
    iconv(d, &i, &inLeft, &o, &outLeft);
    out->length = out->bytes.size() - outLeft;
    Escape(out->bytes.data());
  });
}

// UTF-16 (little-endian bytes) to the code page, unmappable characters dropped.
Job IcuFromUChars(const std::vector<Argument>& a, const char* codePage) {
  auto in = std::make_shared<std::vector<UChar>>(Units16(Bytes(a, 0)));
  std::shared_ptr<UConverter> c(OpenConverter(codePage), ucnv_close);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
  CheckIcu(status, "ucnv_setFromUCallBack");
  auto out = std::make_shared<Out>(in->size() + 4);
  return Buffered(out, [in, c, out] {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n =
        ucnv_fromUChars(c.get(), reinterpret_cast<char*>(out->bytes.data()), static_cast<int32_t>(out->bytes.size()),
                        in->data(), static_cast<int32_t>(in->size()), &status);
    out->length = static_cast<size_t>(n);
    Escape(out->bytes.data());
  });
}

// ---- The runtime's conversions: ICU's UTF-8 and UTF-16 ------------------------------

Job IcuStrToUtf8(const std::vector<Argument>& a) {
  auto in = std::make_shared<std::vector<UChar>>(Units16(Bytes(a, 0)));
  auto out = std::make_shared<Out>(in->size() * 3 + 4);
  return Buffered(out, [in, out] {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8WithSub(reinterpret_cast<char*>(out->bytes.data()), static_cast<int32_t>(out->bytes.size()), &length,
                       in->data(), static_cast<int32_t>(in->size()), 0xFFFD, nullptr, &status);
    out->length = static_cast<size_t>(length);
    Escape(out->bytes.data());
  });
}

Job IcuStrFromUtf8(const std::vector<Argument>& a) {
  auto in = std::make_shared<std::string>(Bytes(a, 0));
  auto out = std::make_shared<std::vector<UChar>>(in->size() + 1);
  auto length = std::make_shared<int32_t>(0);
  return {[in, out, length] {
            UErrorCode status = U_ZERO_ERROR;
            u_strFromUTF8WithSub(out->data(), static_cast<int32_t>(out->size()), length.get(), in->data(),
                                 static_cast<int32_t>(in->size()), 0xFFFD, nullptr, &status);
            Escape(out->data());
          },
          [out, length] { return Utf16Bytes(out->data(), static_cast<size_t>(*length)); }};
}

// ---- Number texts: std::to_chars and fmt --------------------------------------------

Job NumberText(const std::vector<Argument>& a, std::function<size_t(char*, size_t, double)> format) {
  if (a.empty()) Fail("a number text job needs double:X");
  const double d = a[0].real;
  auto out = std::make_shared<Out>(512);
  return Buffered(out, [d, out, format] {
    out->length = format(reinterpret_cast<char*>(out->bytes.data()), out->bytes.size(), d);
    Escape(out->bytes.data());
  });
}

size_t ToCharsFixed99(char* p, size_t n, double d) {
  return static_cast<size_t>(std::to_chars(p, p + n, d, std::chars_format::fixed, 99).ptr - p);
}
size_t ToCharsScientific2(char* p, size_t n, double d) {
  return static_cast<size_t>(std::to_chars(p, p + n, d, std::chars_format::scientific, 2).ptr - p);
}
size_t FmtFixed99(char* p, size_t n, double d) { return fmt::format_to_n(p, n, "{:.99f}", d).size; }
size_t FmtScientific2(char* p, size_t n, double d) { return fmt::format_to_n(p, n, "{:.2e}", d).size; }

// ---- Counting: a string_view::find loop ----------------------------------------------

// Occurrences that do not overlap, as CountOccurancesZQT counts them.
Job FindLoop(const std::vector<Argument>& a) {
  auto text = std::make_shared<std::string>(Bytes(a, 0));
  auto needle = std::make_shared<std::string>(Bytes(a, 1));
  auto count = std::make_shared<int64_t>(0);
  return {[text, needle, count] {
            const std::string_view t(*text), n(*needle);
            int64_t found = 0;
            if (!n.empty()) {
              for (size_t at = t.find(n); at != std::string_view::npos; at = t.find(n, at + n.size())) ++found;
            }
            *count = found;
            Escape(count.get());
          },
          [count] { return std::to_string(*count); }};
}

// ---- Floors -----------------------------------------------------------------------

// Two copies of twice the input's size: what a hex text costs at least when
// the kernel writes it and the host copies it into its string.
Job TwoCopiesOfTwice(const std::vector<Argument>& a) {
  const size_t n = Bytes(a, 0).size() * 2;
  auto source = std::make_shared<std::vector<char>>(n, 'x');
  auto first = std::make_shared<std::vector<char>>(n + 1);
  auto second = std::make_shared<std::vector<char>>(n + 1);
  return {[source, first, second, n] {
            std::memcpy(first->data(), source->data(), n);
            Escape(first->data());
            std::memcpy(second->data(), first->data(), n);
            Escape(second->data());
          },
          [] { return std::string(); }};
}

// ---- Similarity: our kernels and rapidfuzz on the same units ---------------------------

struct UnitPair {
  std::vector<uint32_t> a, b;
};

std::shared_ptr<UnitPair> Pair(const std::vector<Argument>& a) {
  auto p = std::make_shared<UnitPair>();
  p->a = Units32(Bytes(a, 0));
  p->b = Units32(Bytes(a, 1));
  return p;
}

std::string Number(double d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", d);
  return text;
}

template <typename Result, typename F>
Job PairJob(std::shared_ptr<UnitPair> p, F compute) {
  auto result = std::make_shared<Result>();
  return {[p, result, compute] {
            *result = compute(*p);
            Escape(result.get());
          },
          [result] { return Number(static_cast<double>(*result)); }};
}

similarity::UnitSpan Span(const std::vector<uint32_t>& u) { return {u.data(), u.size()}; }

Job ZqtOsa(const std::vector<Argument>& a) {
  return PairJob<int64_t>(Pair(a),
                          [](const UnitPair& p) { return similarity::OsaDistance(Span(p.a), Span(p.b)).value_or(-1); });
}
Job ZqtJaroWinkler(const std::vector<Argument>& a) {
  return PairJob<double>(
      Pair(a), [](const UnitPair& p) { return similarity::JaroWinklerSimilarity(Span(p.a), Span(p.b)).value_or(-1); });
}

#if ZQT_HAVE_RAPIDFUZZ
Job RapidfuzzOsa(const std::vector<Argument>& a) {
  return PairJob<int64_t>(Pair(a),
                          [](const UnitPair& p) { return static_cast<int64_t>(rapidfuzz::osa_distance(p.a, p.b)); });
}
Job RapidfuzzJaroWinkler(const std::vector<Argument>& a) {
  return PairJob<double>(Pair(a), [](const UnitPair& p) { return rapidfuzz::jaro_winkler_similarity(p.a, p.b, 0.1); });
}
// The cached forms: the first side's masks built once, before timing.
Job RapidfuzzCachedOsa(const std::vector<Argument>& a) {
  auto p = Pair(a);
  auto scorer = std::make_shared<rapidfuzz::CachedOSA<uint32_t>>(p->a);
  return PairJob<int64_t>(p, [scorer](const UnitPair& q) { return static_cast<int64_t>(scorer->distance(q.b)); });
}
Job RapidfuzzCachedJaroWinkler(const std::vector<Argument>& a) {
  auto p = Pair(a);
  auto scorer = std::make_shared<rapidfuzz::CachedJaroWinkler<uint32_t>>(p->a, 0.1);
  return PairJob<double>(p, [scorer](const UnitPair& q) { return scorer->similarity(q.b); });
}
#endif

using Maker = std::function<Job(const std::vector<Argument>&)>;

const std::map<std::string, Maker>& Makers() {
  using A = const std::vector<Argument>&;
  static const std::map<std::string, Maker> makers = {
    {"libxml2:htmlEncodeEntities", LibxmlEncodeEntities},
    {"gmime:quoted_encode_close", GmimeQuotedEncode},
    {"gmime:quoted_decode_step", GmimeQuotedDecode},
    {"openssl:buf2hexstr_ex", OpensslToHex},
    {"openssl:hexstr2buf_ex", OpensslFromHex},
    {"sodium:bin2hex", SodiumToHex},
    {"sodium:hex2bin", SodiumFromHex},
    {"curl:easy_escape", CurlEscape},
    {"curl:easy_unescape", CurlUnescape},
    {"icu:ucnv_toUChars:ISO-8859-1", [](A a) { return IcuToUChars(a, "ISO-8859-1"); }},
    {"icu:ucnv_toUChars:windows-1252", [](A a) { return IcuToUChars(a, "windows-1252"); }},
    {"icu:ucnv_convertEx:ISO-8859-1>UTF-8", [](A a) { return IcuConvertEx(a, "ISO-8859-1", "UTF-8", 2); }},
    {"icu:ucnv_convertEx:windows-1252>UTF-8", [](A a) { return IcuConvertEx(a, "windows-1252", "UTF-8", 3); }},
    {"icu:ucnv_convertEx:UTF-8>ISO-8859-1", [](A a) { return IcuConvertEx(a, "UTF-8", "ISO-8859-1", 1); }},
    {"icu:ucnv_convertEx:UTF-8>windows-1252", [](A a) { return IcuConvertEx(a, "UTF-8", "windows-1252", 1); }},
    {"iconv:ISO-8859-1>UTF-8", [](A a) { return Iconv(a, "ISO-8859-1", "UTF-8", 2); }},
    {"iconv:CP1252>UTF-8", [](A a) { return Iconv(a, "CP1252", "UTF-8", 3); }},
    {"icu:ucnv_fromUChars:ISO-8859-1", [](A a) { return IcuFromUChars(a, "ISO-8859-1"); }},
    {"icu:ucnv_fromUChars:windows-1252", [](A a) { return IcuFromUChars(a, "windows-1252"); }},
    {"icu:u_strToUTF8", IcuStrToUtf8},
    {"icu:u_strFromUTF8", IcuStrFromUtf8},
    {"std:to_chars:fixed:99", [](A a) { return NumberText(a, ToCharsFixed99); }},
    {"std:to_chars:scientific:2", [](A a) { return NumberText(a, ToCharsScientific2); }},
    {"fmt:format_to_n:.99f", [](A a) { return NumberText(a, FmtFixed99); }},
    {"fmt:format_to_n:.2e", [](A a) { return NumberText(a, FmtScientific2); }},
    {"std:string_view::find", FindLoop},
    {"floor:two_copies_of_twice", TwoCopiesOfTwice},
    {"zqt:OsaDistance", ZqtOsa},
    {"zqt:JaroWinklerSimilarity", ZqtJaroWinkler},
#if ZQT_HAVE_RAPIDFUZZ
    {"rapidfuzz:osa_distance", RapidfuzzOsa},
    {"rapidfuzz:jaro_winkler_similarity", RapidfuzzJaroWinkler},
    {"rapidfuzz:CachedOSA", RapidfuzzCachedOsa},
    {"rapidfuzz:CachedJaroWinkler", RapidfuzzCachedJaroWinkler},
#endif
  };
  return makers;
}

}  // namespace

int main(int argc, char** argv) {
  std::string job, output;
  std::vector<std::string> args;
  double seconds = 0.2;
  long long calls = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--list") {
      for (const auto& [name, maker] : Makers()) std::printf("%s\n", name.c_str());
      return 0;
    }
    if (i + 1 >= argc) Fail("missing value after " + flag);
    const std::string value = argv[++i];
    if (flag == "--job") job = value;
    else if (flag == "--arg") args.push_back(value);
    else if (flag == "--seconds") seconds = std::stod(value);
    else if (flag == "--output") output = value;
    else if (flag == "--calls") calls = std::stoll(value);
    else Fail("unknown option " + flag);
  }
  const auto found = Makers().find(job);
  if (found == Makers().end()) Fail("unknown job '" + job + "' (--list names them)");
  std::vector<Argument> arguments;
  for (const std::string& a : args) arguments.push_back(ParseArgument(a));
  const Job j = found->second(arguments);
  if (calls >= 0) {
    // Untimed calls, for callgrind: the instructions of N calls less those of 0.
    for (long long i = 0; i < calls; ++i) j.call();
    return 0;
  }
  if (!output.empty()) {
    j.call();
    const std::string bytes = j.output();
    std::ofstream out(output, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Fail("cannot write " + output);
    return 0;
  }
  size_t bytes = 0;
  for (const Argument& a : arguments) bytes = std::max(bytes, a.bytes.size());
  std::printf("{\"ns_per_call\": %.3f, \"bytes\": %zu}\n", compare::TimePerCall(j.call, seconds), bytes);
  return 0;
}
