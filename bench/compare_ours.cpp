// Our side of the side-by-side comparison (bench/compare.py): times one
// registered method, called directly through its function pointer as a host
// calls it, on arguments read from files, or one native reference job
// (memcpy, ICU's u_strFromUTF8, the runtime's own conversion to UTF-16 or to
// the encoding named, a byte-by-byte XOR loop), and prints
// the time per call as one JSON line. Start-up and argument preparation are
// not timed; every result is released inside the timed loop, as a host would.
//
//   compare_ours --method NAME [--arg ARG]... [--seconds S]
//   compare_ours --native JOB --arg file:PATH [--arg file:KEY] [--seconds S]
//   compare_ours ... --output PATH    one call, its result written to PATH
//   compare_ours ... --calls N        N calls, untimed (for callgrind: the
//                                     instructions of N calls less those of 0)
// ARG: file:PATH[:ENCODING] (the file's bytes, tagged UTF8 unless named),
//      nil, int:N, bool:0|1, double:X.
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bench/compare_timing.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "tools/zqt/plugin_loader.h"

namespace {

// Exits with status 2 and writes to stderr only, so a failed run leaves no JSON line on stdout.
// Functions that must return a value can end in this call because it never returns.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "compare_ours: %s\n", message.c_str());
  std::exit(2);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The argument types found by their names rather than their enumerators, so
// that this file also builds against an earlier commit (compare.py --baseline).
zqt::Type TypeNamed(std::string_view name) {
  for (int i = 0; i < 4; ++i) {
    if (zqt::TypeName(static_cast<zqt::Type>(i)) == name) return static_cast<zqt::Type>(i);
  }
  Fail("no argument type named " + std::string(name));
}
const zqt::Type kStringType = TypeNamed("string");
const zqt::Type kIntegerType = TypeNamed("integer");
const zqt::Type kBooleanType = TypeNamed("boolean");
const zqt::Type kDoubleType = TypeNamed("double");

struct Argument {
  zqt::Type type = kStringType;
  REALstring string = nullptr;
  int32_t integer = 0;
  RBBoolean boolean = 0;
  double real = 0;
  size_t bytes = 0;
};

Argument ParseArgument(const std::string& text) {
  Argument a;
  if (text == "nil") return a;
  if (text.rfind("file:", 0) == 0) {
    std::string rest = text.substr(5);
    uint32_t encoding = EncodingUTF8;
    if (const size_t colon = rest.rfind(':'); colon != std::string::npos) {
      if (auto named = runtime::EncodingFromName(rest.substr(colon + 1))) {
        encoding = *named;
        rest = rest.substr(0, colon);
      }
    }
    const std::string bytes = ReadFile(rest);
    a.string = runtime::NewString(bytes, encoding);
    a.bytes = bytes.size();
    return a;
  }
  if (text.rfind("int:", 0) == 0) {
    a.type = kIntegerType;
    a.integer = static_cast<int32_t>(std::stol(text.substr(4)));
  } else if (text.rfind("bool:", 0) == 0) {
    a.type = kBooleanType;
    a.boolean = text.substr(5) == "1" || text.substr(5) == "true";
  } else if (text.rfind("double:", 0) == 0) {
    a.type = kDoubleType;
    a.real = std::stod(text.substr(7));
  } else {
    Fail("cannot read argument " + text);
  }
  return a;
}

// The signature of a declaration as a short code: one letter per parameter
// (S string, I integer, B boolean, D double), '>' and the result's letter.
std::string SignatureCode(const zqt::Declaration& d) {
  // The first letter of the type's name: "string", "integer", "boolean", "double".
  auto letter = [](zqt::Type t) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(zqt::TypeName(t)[0])));
  };
  std::string code;
  for (const zqt::Parameter& p : d.parameters) code += letter(p.type);
  code += '>';
  code += d.result ? letter(*d.result) : 'V';
  return code;
}

// With kKeep, the result also goes to gKept: a string's bytes, a number as
// text (%.17g for a double), so that --output can write what a call gave.
std::string gKept;

template <bool kKeep>
void Drop(REALstring s) {
  if constexpr (kKeep) gKept = runtime::ByteString(s);
  runtime::Release(s);
}
template <bool kKeep, typename T>
void Drop(T value) {
  if constexpr (kKeep) {
    char text[32];
    if constexpr (std::is_floating_point_v<T>) std::snprintf(text, sizeof text, "%.17g", value);
    else std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    gKept = text;
  }
  volatile T sink = value;
  (void)sink;
}

// A call of `function` with the arguments, its result released: the direct
// call a host makes, for each signature of the method table.
template <bool kKeep>
std::function<void()> DirectCall(void* function, const std::string& code, const std::vector<Argument>& a) {
  auto s = [&a](size_t i) { return a.at(i).string; };
  auto n = [&a](size_t i) { return a.at(i).integer; };
  using S = REALstring;
  using I = int32_t;
  using B = RBBoolean;
  using D = double;
  if (code == "S>S") return [f = reinterpret_cast<S (*)(S)>(function), x = s(0)] { Drop<kKeep>(f(x)); };
  if (code == "SS>S")
    return [f = reinterpret_cast<S (*)(S, S)>(function), x = s(0), y = s(1)] { Drop<kKeep>(f(x, y)); };
  if (code == "SI>S")
    return [f = reinterpret_cast<S (*)(S, I)>(function), x = s(0), k = n(1)] { Drop<kKeep>(f(x, k)); };
  if (code == "S>I") return [f = reinterpret_cast<I (*)(S)>(function), x = s(0)] { Drop<kKeep>(f(x)); };
  if (code == "SS>I")
    return [f = reinterpret_cast<I (*)(S, S)>(function), x = s(0), y = s(1)] { Drop<kKeep>(f(x, y)); };
  if (code == "S>B") return [f = reinterpret_cast<B (*)(S)>(function), x = s(0)] { Drop<kKeep>(f(x)); };
  if (code == "SI>B")
    return [f = reinterpret_cast<B (*)(S, I)>(function), x = s(0), k = n(1)] { Drop<kKeep>(f(x, k)); };
  if (code == "SS>D")
    return [f = reinterpret_cast<D (*)(S, S)>(function), x = s(0), y = s(1)] { Drop<kKeep>(f(x, y)); };
  if (code == "D>S") return [f = reinterpret_cast<S (*)(D)>(function), d = a.at(0).real] { Drop<kKeep>(f(d)); };
  if (code == "DI>S") {
    return [f = reinterpret_cast<S (*)(D, I)>(function), d = a.at(0).real, k = n(1)] { Drop<kKeep>(f(d, k)); };
  }
  if (code == "I>S") return [f = reinterpret_cast<S (*)(I)>(function), k = n(0)] { Drop<kKeep>(f(k)); };
  if (code == "IB>S") {
    return [f = reinterpret_cast<S (*)(I, B)>(function), k = n(0), b = a.at(1).boolean] { Drop<kKeep>(f(k, b)); };
  }
  if (code == "SSS>S") {
    return [f = reinterpret_cast<S (*)(S, S, S)>(function), x = s(0), y = s(1), z = s(2)] { Drop<kKeep>(f(x, y, z)); };
  }
  if (code == "SSSS>S") {
    return [f = reinterpret_cast<S (*)(S, S, S, S)>(function), a0 = s(0), a1 = s(1), a2 = s(2), a3 = s(3)] {
      Drop<kKeep>(f(a0, a1, a2, a3));
    };
  }
  if (code == "SSSSS>S") {
    return [f = reinterpret_cast<S (*)(S, S, S, S, S)>(function), a0 = s(0), a1 = s(1), a2 = s(2), a3 = s(3),
            a4 = s(4)] { Drop<kKeep>(f(a0, a1, a2, a3, a4)); };
  }
  if (code == "SSSSSS>S") {
    return [f = reinterpret_cast<S (*)(S, S, S, S, S, S)>(function), a0 = s(0), a1 = s(1), a2 = s(2), a3 = s(3),
            a4 = s(4), a5 = s(5)] { Drop<kKeep>(f(a0, a1, a2, a3, a4, a5)); };
  }
  if (code == "SIISSSS>S") {
    return [f = reinterpret_cast<S (*)(S, I, I, S, S, S, S)>(function), x = s(0), h = n(1), l = n(2), a3 = s(3),
            a4 = s(4), a5 = s(5), a6 = s(6)] { Drop<kKeep>(f(x, h, l, a3, a4, a5, a6)); };
  }
  Fail("no direct call for signature " + code);
}

template <bool kKeep>
std::function<void()> NativeJob(const std::string& job, const std::vector<Argument>& a) {
  if (a.empty() || !a[0].string) Fail("a native job needs one file argument");
  const REALstring input = a[0].string;
  const std::string bytes(reinterpret_cast<const char*>(input->bytes), static_cast<size_t>(input->byteLength));
  if (job == "memcpy") {
    auto out = std::make_shared<std::vector<char>>(bytes.size() + 1);
    auto in = std::make_shared<std::string>(bytes);
    return [out, in] {
      std::memcpy(out->data(), in->data(), in->size());
      asm volatile("" : : "r"(out->data()) : "memory");
    };
  }
  if (job == "u_strFromUTF8") {
    auto out = std::make_shared<std::vector<UChar>>(bytes.size() + 1);
    auto in = std::make_shared<std::string>(bytes);
    return [out, in] {
      UErrorCode status = U_ZERO_ERROR;
      int32_t length = 0;
      u_strFromUTF8WithSub(out->data(), static_cast<int32_t>(out->size()), &length, in->data(),
                           static_cast<int32_t>(in->size()), 0xFFFD, nullptr, &status);
      asm volatile("" : : "r"(out->data()) : "memory");
    };
  }
  if (job == "xor_bytewise") {
    if (a.size() < 2 || !a[1].string || a[1].string->byteLength == 0) Fail("xor_bytewise needs a text and a key");
    auto key = std::make_shared<std::string>(reinterpret_cast<const char*>(a[1].string->bytes),
                                             static_cast<size_t>(a[1].string->byteLength));
    auto in = std::make_shared<std::string>(bytes);
    auto out = std::make_shared<std::vector<char>>(bytes.size() + 1);
    return [in, key, out] {
      // The byte-by-byte rule, with a read position in the key that wraps.
      const size_t lb = key->size();
      size_t k = 0;
      for (size_t i = 0; i < in->size(); ++i) {
        (*out)[i] = static_cast<char>((*in)[i] ^ (*key)[k]);
        if (++k == lb) k = 0;
      }
      asm volatile("" : : "r"(out->data()) : "memory");
    };
  }
  // REALConvertString to UTF-16, or to the encoding named after a colon
  // ("REALConvertString:UTF8").
  if (job.rfind("REALConvertString", 0) == 0) {
    uint32_t target = EncodingUTF16;
    if (const size_t colon = job.find(':'); colon != std::string::npos) {
      const auto named = runtime::EncodingFromName(job.substr(colon + 1));
      if (!named) Fail("unknown encoding in " + job);
      target = *named;
    }
    auto convert = reinterpret_cast<host_abi::ConvertStringFn>(runtime::Resolve("REALConvertString"));
    return [convert, input, target] { Drop<kKeep>(convert(input, target)); };
  }
  Fail("unknown native job " + job);
}

}  // namespace

int main(int argc, char** argv) {
  std::string method, native, output;
  std::vector<std::string> args;
  double seconds = 0.2;
  long long calls = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) Fail("missing value after " + flag);
    const std::string value = argv[++i];
    if (flag == "--method") method = value;
    else if (flag == "--native") native = value;
    else if (flag == "--arg") args.push_back(value);
    else if (flag == "--seconds") seconds = std::stod(value);
    else if (flag == "--output") output = value;
    else if (flag == "--calls") calls = std::stoll(value);
    else Fail("unknown option " + flag);
  }
  REALPluginMain(&runtime::Resolve);
  std::vector<Argument> arguments;
  for (const std::string& a : args) arguments.push_back(ParseArgument(a));

  const bool keep = !output.empty();
  std::function<void()> call;
  if (!native.empty()) {
    call = keep ? NativeJob<true>(native, arguments) : NativeJob<false>(native, arguments);
  } else {
    auto plugin = zqt::Plugin::FromRegistrations(runtime::Registrations());
    std::string error;
    const zqt::Method* m = plugin->Find(method, arguments.size(), &error);
    if (!m || !m->declaration) Fail(error);
    if (m->declaration->parameters.size() != arguments.size()) Fail("give every argument of " + m->declarationText);
    const std::string code = SignatureCode(*m->declaration);
    call = keep ? DirectCall<true>(m->function, code, arguments) : DirectCall<false>(m->function, code, arguments);
  }
  if (calls >= 0) {
    for (long long i = 0; i < calls; ++i) call();
  } else if (keep) {
    // One call, its result written; nothing timed.
    call();
    std::ofstream out(output, std::ios::binary);
    out.write(gKept.data(), static_cast<std::streamsize>(gKept.size()));
    if (!out) Fail("cannot write " + output);
  } else {
    const double ns = compare::TimePerCall(call, seconds);
    size_t bytes = 0;
    for (const Argument& a : arguments) bytes = std::max(bytes, a.bytes);
    std::printf("{\"ns_per_call\": %.3f, \"bytes\": %zu}\n", ns, bytes);
  }
  for (const Argument& a : arguments) runtime::Release(a.string);
  return 0;
}
