// The `call` command: arguments from their command-line texts, from files
// and from standard input, the result written for a terminal or for a pipe
// while it is alive (a large result is never copied on its way out), and
// faults of the call reported on the error stream.
#include "tools/zqt/call_command.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <ostream>

#include "tools/zqt/text_helpers.h"

namespace zqt {
namespace {

// A host string holds at most this many bytes (its length is a signed 32-bit
// count).
constexpr uint64_t kMaxStringBytes = std::numeric_limits<int32_t>::max();
// Bytes of a result turned into hex digits at a time on their way out.
constexpr size_t kHexChunk = 64 * 1024;

// "argument 2 (digits as integer) of ScientificStrZQT(d as double, digits as integer) as string"
std::string DescribeArgument(size_t index, const Parameter& p, const Method& method) {
  // `index` counts from 0 as in the argument vector, while the message counts from 1: index 1 is
  // reported as "argument 2".
  return "argument " + std::to_string(index + 1) + " (" + p.name + " as " + std::string(TypeName(p.type)) + ") of " +
         method.declarationText;
}

// What zqt says about a method name that nothing is registered under: the
// name and the nearest registered names, or where to look.
std::string UnknownMethod(const Plugin& plugin, std::string_view name) {
  std::string message = plugin.UnknownMethod(name);
  // Exact equality means that the plug-in named no near match, so a hint takes its place. The test
  // depends on the wording of Plugin::UnknownMethod: if that sentence changes, the hint silently
  // stops appearing.
  if (message == "unknown method " + std::string(name)) {
    message += " (zqt list prints the registered declarations)";
  }
  return message;
}

void WriteDeclarations(std::ostream& out, const std::vector<const Method*>& overloads, std::string_view indent) {
  for (const Method* m : overloads) out << indent << m->declarationText << "\n";
}

// Writes to one descriptor and keeps the first failure's errno; later writes
// after a failure do nothing.
class ResultOutput {
 public:
  explicit ResultOutput(int fd) : fd_(fd) {}
  void Write(std::string_view bytes) {
    // WriteAll stores its errno in `error_`, and the guard keeps a later write from replacing it.
    // Callers need not check each write: RunCall asks error() once, after the call has ended.
    if (error_ == 0) WriteAll(fd_, bytes, &error_);
  }
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

// "HEXDIGITS TAG\n" of a live string, made a piece at a time.
void WriteHexLine(ResultOutput& out, REALstring s) {
  // `bytes` is a view into the host string, so `s` must stay alive until the last piece is
  // written. It must not be null either, since its encoding is read below.
  std::string_view bytes = runtime::BytesView(s);
  std::string digits;
  // Each byte gives two digits, so this holds a full chunk. clear() keeps the capacity, and the
  // one buffer serves the whole string.
  digits.reserve(2 * kHexChunk);
  while (!bytes.empty()) {
    digits.clear();
    AppendHex(digits, bytes.substr(0, kHexChunk));
    out.Write(digits);
    // substr above stops at the end by itself, but remove_prefix must not be given more than is
    // left, hence the min. A string of 100000 bytes goes out as 65536 and then 34464.
    bytes.remove_prefix(std::min(bytes.size(), kHexChunk));
  }
  out.Write(" " + EncodingTag(s->encoding) + "\n");
}

}  // namespace

// The returned value is a view into `text`, which must outlive it. Only a text that is exactly "-"
// means standard input; "-5" stays literal.
StringSource ClassifyStringArgument(std::string_view text, bool literalText) {
  if (literalText) return {StringSource::Kind::kText, text};
  if (text == "-") return {StringSource::Kind::kStandardInput, text};
  // Tested before the single '@', which would otherwise take "@@a" for a file named "@a". Dropping
  // one character leaves the text "@a".
  if (text.substr(0, 2) == "@@") return {StringSource::Kind::kText, text.substr(1)};
  if (!text.empty() && text.front() == '@') return {StringSource::Kind::kFile, text.substr(1)};
  return {StringSource::Kind::kText, text};
}

// Whatever is not a file is treated as standard input here, so a caller must deal with kText
// sources first, as AddCommandLineArgument does.
REALstring ArgumentInput::Read(const StringSource& source, uint32_t encoding, std::string* error) {
  if (source.kind == StringSource::Kind::kFile) {
    if (source.value.empty()) {
      *error = "\"@\" names no file (@PATH is the file PATH; @@ is the text @)";
      return nullptr;
    }
    std::optional<LoadedBytes> file = LoadedBytes::FromFile(std::string(source.value), kMaxStringBytes, error);
    return file ? file->NewHostString(encoding) : nullptr;
  }
  // A descriptor can be drained only once, so the bytes are kept in the member and a second "-"
  // gets its own host string from them. `encoding` only tags the string and plays no part in what
  // is kept.
  if (!standardInputBytes_) {
    standardInputBytes_ = LoadedBytes::FromDescriptor(standardInput_, "standard input", kMaxStringBytes, error);
    if (!standardInputBytes_) return nullptr;
  }
  return standardInputBytes_->NewHostString(encoding);
}

bool AddCommandLineArgument(Arguments& arguments, const Parameter& p, const CallArgument& argument,
                            const CallOptions& options, ArgumentInput& input, std::string* error) {
  const std::string_view text = argument.text;
  // Returns false so that a case can end with `return fail(...)`. For --nil there is no text worth
  // quoting, so the message names the option instead.
  auto fail = [&](std::string_view expected) {
    *error = argument.nil ? "--nil is the nil string, not " + std::string(expected)
                          : "\"" + std::string(text) + "\" is not " + std::string(expected);
    return false;
  };
  switch (p.type) {
    case Type::kString: {
      // Tested before the text is classified, so that --nil never reads a file or standard input.
      if (argument.nil) {
        arguments.AddString(nullptr);
        return true;
      }
      StringSource source = ClassifyStringArgument(text, options.literalText);
      if (source.kind == StringSource::Kind::kText) {
        // A text is UTF-8 as given, or converted to the encoding asked for,
        // as batch converts a "text".
        if (options.encoding == EncodingUTF8) {
          arguments.AddString(runtime::NewString(source.value, EncodingUTF8));
          return true;
        }
        REALstring s = runtime::NewStringFromText(source.value, options.encoding);
        // A null string has two possible causes, a character that the encoding lacks or an
        // encoding that is not known, and the message tells them apart afterwards.
        if (!s) {
          *error = runtime::IsKnownEncoding(options.encoding)
                       ? "the text cannot be encoded in " + EncodingTag(options.encoding)
                       : "cannot encode a text in unknown encoding " + EncodingTag(options.encoding);
          return false;
        }
        arguments.AddString(s);
        return true;
      }
      REALstring s = input.Read(source, options.encoding, error);
      if (!s) {
        // Read can return null without a message when the bytes were loaded but no string was
        // made. This test works only if `error` was empty on entry, which RunCall ensures by
        // clearing it before each argument.
        if (error->empty()) *error = "out of memory";
        return false;
      }
      arguments.AddString(s);
      return true;
    }
    case Type::kInteger: {
      // Turning --nil into an empty optional sends it down the same failure path as a text that
      // does not parse.
      std::optional<int32_t> value = argument.nil ? std::nullopt : ParseInt32(text);
      if (!value) return fail("an integer in the signed 32-bit range");
      arguments.AddInteger(*value);
      return true;
    }
    case Type::kBoolean:
      if (!argument.nil && EqualsIgnoringCase(text, "true")) {
        arguments.AddBoolean(true);
      } else if (!argument.nil && EqualsIgnoringCase(text, "false")) {
        arguments.AddBoolean(false);
      } else {
        return fail("true or false");
      }
      return true;
    case Type::kDouble: {
      if (argument.nil) return fail("a number");
      if (std::optional<double> named = NamedDouble(text)) {
        arguments.AddDouble(*named);
        return true;
      }
      double value = 0;
      // A well-formed number that is too large gets its own message, so that "1e400" is not
      // reported as something other than a number.
      switch (ReadDecimal(text, &value)) {
        case DecimalReading::kNumber: arguments.AddDouble(value); return true;
        case DecimalReading::kOutOfRange:
          *error = "\"" + std::string(text) + "\" is out of the double range";
          return false;
        case DecimalReading::kNotANumber: return fail("a number (a decimal, or inf, -inf, nan)");
      }
      return false;
    }
  }
  // Each case above returns by itself, so control gets here only for a type that no case names.
  // Refusing it keeps the call from running with an argument too few.
  return fail("a value");
}

std::string FormatResult(const ResultValue& result, bool hex) {
  if (const auto* s = std::get_if<StringResult>(&result)) {
    if (s->nil) return "nil";
    // Without `hex`, a string whose text is "nil" prints the same as the nil string; with `hex`
    // the two differ, as the former appears as digits and a tag.
    if (!hex && s->text) return *s->text;
    return Hex(s->bytes) + " " + EncodingTag(s->encoding);
  }
  if (const auto* i = std::get_if<int32_t>(&result)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&result)) return *b ? "true" : "false";
  if (const auto* d = std::get_if<double>(&result)) return FormatDouble(*d);
  return "";
}

int RunCall(const Plugin& plugin, std::string_view method, const std::vector<CallArgument>& args,
            const CallOptions& options, CallStreams streams, std::ostream& err) {
  // Looked up before Find so that an unknown name and a wrong number of arguments get different
  // messages; the second lists the declarations to choose from.
  std::vector<const Method*> overloads = plugin.Overloads(method);
  if (overloads.empty()) {
    err << "zqt: " << UnknownMethod(plugin, method) << "\n";
    return kExitFailure;
  }
  std::string why;
  const Method* m = plugin.Find(method, args.size(), &why);
  if (!m) {
    err << "zqt: " << why << ":\n";
    WriteDeclarations(err, overloads, "  ");
    return kExitFailure;
  }
  const std::vector<Parameter>& parameters = m->declaration->parameters;
  Arguments arguments;
  // One reader serves all arguments, which is what lets several "-" share the bytes read once. It
  // has to live until the call is over, because the host strings borrow those bytes.
  ArgumentInput input(streams.in);
  for (size_t i = 0; i < args.size(); ++i) {
    why.clear();
    // Indexing `parameters` with i relies on Find having chosen an overload with at least
    // args.size() parameters.
    if (!AddCommandLineArgument(arguments, parameters[i], args[i], options, input, &why)) {
      err << "zqt: " << DescribeArgument(i, parameters[i], *m) << ": " << why << "\n";
      return kExitFailure;
    }
  }
  // Arguments are added by position, so defaults can only follow the given ones: with three
  // parameters and one argument, this fills indexes 1 and 2.
  for (size_t i = args.size(); i < parameters.size(); ++i) arguments.AddDefault(parameters[i]);

  // The result is written while it is alive, from the host string itself.
  ResultOutput out(streams.out);
  bool unreadable = false;
  const bool stringResult = m->declaration->result == Type::kString;
  CallEffects effects = InvokeReading(*m, arguments, [&](const RawResult& raw) {
    // A nil result must not reach WriteHexLine, which reads the string's encoding; it falls
    // through to the last branch and prints as "nil".
    if (stringResult && raw.string && options.hex) {
      WriteHexLine(out, raw.string);
    } else if (stringResult && options.resultBytes && !options.hex) {
      out.Write(runtime::BytesView(raw.string));
    } else {
      ResultValue result = ReadResult(*m, raw);
      // Set only on this path, so bytes written raw or as requested hex digits never bring up the
      // note below.
      if (const auto* s = std::get_if<StringResult>(&result)) unreadable = !s->nil && !s->text;
      const std::string line = FormatResult(result, options.hex) + "\n";
      out.Write(options.resultBytes ? line : EscapeForTerminal(line));
    }
  });

  if (unreadable) {
    err << "zqt: the result cannot be read as text in its encoding; shown as bytes and tag\n";
  }
  // Later checks overwrite earlier ones, so a fault outranks a failed write: when both happen,
  // both are reported and the status is kExitFault.
  int status = kExitSuccess;
  if (out.error() != 0) {
    err << "zqt: cannot write the result: " << std::strerror(out.error()) << "\n";
    status = kExitFailure;
  }
  if (effects.exception) {
    err << "zqt: " << m->declaration->name << " raised " << effects.exception->className << ": "
        << effects.exception->message.value_or("(no message)") << "\n";
  }
  if (effects.leaked != 0) {
    err << "zqt: fault: the call left " << effects.leaked
        << " host strings, objects, string-data copies or blocks alive\n";
    status = kExitFault;
  }
  if (effects.argumentsChanged) {
    err << "zqt: fault: the call changed a string argument\n";
    status = kExitFault;
  }
  return status;
}

int RunCallHelp(const Plugin& plugin, std::string_view method, const MethodReferenceSource& reference,
                std::ostream& out, std::ostream& err) {
  std::vector<const Method*> overloads = plugin.Overloads(method);
  if (overloads.empty()) {
    err << "zqt: " << UnknownMethod(plugin, method) << "\n";
    return kExitFailure;
  }
  WriteDeclarations(out, overloads, "");
  std::vector<std::string_view> sections = MethodSections(reference.text, method);
  if (!sections.empty()) out << "\n";
  for (std::string_view section : sections) {
    out << section;
    // Ends a section that lacks a final line break, so that the next one starts on a line of its
    // own.
    if (!section.empty() && section.back() != '\n') out << "\n";
  }
  if (reference.path.empty()) {
    err << "zqt: no method reference (methods.md) found; looked for";
    for (size_t i = 0; i < reference.candidates.size(); ++i) {
      err << (i == 0 ? " " : ", ") << reference.candidates[i];
    }
    err << "\n";
  } else if (sections.empty()) {
    err << "zqt: the method reference " << reference.path << " has no section on " << method << "\n";
  }
  // The declarations have been printed by now, so a missing reference or section is only a note on
  // `err` and does not change the status.
  return kExitSuccess;
}

}  // namespace zqt
