// The `call` command: arguments from their command-line texts and from
// files, the result written for a terminal or for a pipe, and faults of the
// call reported on the error stream.
#include "tools/zqt/call_command.h"

#include <istream>
#include <limits>
#include <ostream>

#include "tools/zqt/file_bytes.h"
#include "tools/zqt/method_reference.h"
#include "tools/zqt/text_helpers.h"

namespace zqt {
namespace {

// A host string holds at most this many bytes (its length is a signed 32-bit
// count).
constexpr uint64_t kMaxStringBytes = std::numeric_limits<int32_t>::max();
constexpr size_t kReadChunk = 64 * 1024;

// Reads to the end of the stream. On failure it sets the error and returns nullopt, dropping the
// bytes gathered so far.
std::optional<std::string> ReadStream(std::istream& in, std::string* error) {
  std::string bytes;
  char chunk[kReadChunk];
  while (in) {
    // The last read usually comes up short and sets the fail bit, yet gcount still tells how many
    // bytes arrived, so they are appended before the loop tests the stream. For 70,000 bytes the
    // reads give 65,536 and then 4,464.
    in.read(chunk, sizeof chunk);
    std::streamsize n = in.gcount();
    // Checked before the append, in 64 bits so that the sum cannot wrap. Exactly kMaxStringBytes
    // is still accepted.
    if (uint64_t{bytes.size()} + static_cast<uint64_t>(n) > kMaxStringBytes) {
      *error = "cannot read standard input: it holds more than " + std::to_string(kMaxStringBytes) +
               " bytes";
      return std::nullopt;
    }
    bytes.append(chunk, static_cast<size_t>(n));
  }
  // End of input also ends the loop; only the bad bit tells a real read error from it.
  if (in.bad()) {
    *error = "cannot read standard input";
    return std::nullopt;
  }
  return bytes;
}

// "argument 2 (digits as integer) of ScientificStrZQT(d as double, digits as integer) as string"
std::string DescribeArgument(size_t index, const Parameter& p, const Method& method) {
  // The index counts from 0, the message from 1.
  return "argument " + std::to_string(index + 1) + " (" + p.name + " as " +
         std::string(TypeName(p.type)) + ") of " + method.declarationText;
}

// What zqt says about a method name that nothing is registered under: the
// name, a registered name that differs only in case, and where to look.
std::string UnknownMethod(const Plugin& plugin, std::string_view name) {
  std::string message = "unknown method " + std::string(name);
  for (const Method& m : plugin.Methods()) {
    // Entries without a declaration have no name to compare and are skipped. The first match in
    // the order of Methods() is the one suggested.
    if (m.declaration && EqualsIgnoringCase(m.declaration->name, name)) {
      return message + " (did you mean " + m.declaration->name + "?)";
    }
  }
  return message + " (zqt list prints the registered declarations)";
}

void WriteDeclarations(std::ostream& out, const std::vector<const Method*>& overloads,
                       std::string_view indent) {
  for (const Method* m : overloads) out << indent << m->declarationText << "\n";
}

}  // namespace

// The order of the tests matters: "@@" must come before "@", or an escaped text would be taken for
// a file. "@@name" is the text "@name", "@name" is the file "name", and "@" alone is a file with
// an empty path. With literalText set, none of these forms is special.
StringSource ClassifyStringArgument(std::string_view text, bool literalText) {
  if (literalText) return {StringSource::Kind::Text, text};
  if (text == "-") return {StringSource::Kind::StandardInput, text};
  if (text.substr(0, 2) == "@@") return {StringSource::Kind::Text, text.substr(1)};
  if (!text.empty() && text.front() == '@') return {StringSource::Kind::File, text.substr(1)};
  return {StringSource::Kind::Text, text};
}

// Meant for File and StandardInput sources only: whatever is not a File is read from standard
// input, so the caller handles Text itself.
std::optional<std::string> ArgumentInput::Read(const StringSource& source, std::string* error) {
  if (source.kind == StringSource::Kind::File) {
    return ReadFileBytes(std::string(source.value), kMaxStringBytes, error);
  }
  // Standard input can be consumed only once, so its bytes are kept and a second "-" argument gets
  // the same ones. A failed read is not kept.
  if (!standardInputBytes_) {
    std::optional<std::string> bytes = ReadStream(standardInput_, error);
    if (!bytes) return std::nullopt;
    standardInputBytes_ = std::move(bytes);
  }
  return standardInputBytes_;
}

// Adds exactly one argument on success. On failure it adds none, sets the error and returns false.
bool AddCommandLineArgument(Arguments& arguments, const Parameter& p, std::string_view text,
                            const CallOptions& options, ArgumentInput& input, std::string* error) {
  auto fail = [&](std::string_view expected) {
    *error = "\"" + std::string(text) + "\" is not " + std::string(expected);
    return false;
  };
  switch (p.type) {
    case Type::String: {
      StringSource source = ClassifyStringArgument(text, options.literalText);
      if (source.kind == StringSource::Kind::Text) {
        // Text from the command line is tagged UTF-8 whatever options.encoding says; that option
        // applies only to bytes from a file or standard input, below.
        arguments.AddString(runtime::NewString(source.value, EncodingUTF8));
        return true;
      }
      std::optional<std::string> bytes = input.Read(source, error);
      if (!bytes) return false;
      arguments.AddString(runtime::NewString(*bytes, options.encoding));
      return true;
    }
    case Type::Integer: {
      std::optional<int32_t> value = ParseInt32(text);
      if (!value) return fail("an integer in the signed 32-bit range");
      arguments.AddInteger(*value);
      return true;
    }
    case Type::Boolean:
      if (EqualsIgnoringCase(text, "true")) {
        arguments.AddBoolean(true);
      } else if (EqualsIgnoringCase(text, "false")) {
        arguments.AddBoolean(false);
      } else {
        return fail("true or false");
      }
      return true;
    case Type::Double: {
      // The exact names go first; any other spelling, such as "Inf", is left to ParseDouble.
      std::optional<double> value = NamedDouble(text);
      if (!value) value = ParseDouble(text);
      if (!value) return fail("a number");
      arguments.AddDouble(*value);
      return true;
    }
  }
  return fail("a value");
}

// Without hex, a nil string and an empty text both come out as nothing. With hex they differ: nil
// gives "nil", while an empty string still shows its tag. The single byte 'A' tagged UTF-8 gives
// "41 UTF8".
std::string FormatResult(const ResultValue& result, bool hex) {
  if (const auto* s = std::get_if<StringResult>(&result)) {
    if (hex) return s->nil ? "nil" : Hex(s->bytes) + " " + EncodingTag(s->encoding);
    if (s->nil) return "";
    if (s->text) return *s->text;
    // Bytes that have no text form are shown as they would be with hex.
    return Hex(s->bytes) + " " + EncodingTag(s->encoding);
  }
  if (const auto* i = std::get_if<int32_t>(&result)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&result)) return *b ? "true" : "false";
  if (const auto* d = std::get_if<double>(&result)) return FormatDouble(*d);
  return "";
}

// Returns 1 when the call could not be made, 3 when it was made but leaked or changed a string
// argument, and 0 otherwise. An exception raised by the method is reported but does not alter the
// status.
int RunCall(const Plugin& plugin, std::string_view method, const std::vector<std::string>& args,
            const CallOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
  // The name is looked up first, so that an unknown one gets a suggestion and a known one that
  // Find refuses gets the list of its declarations.
  std::vector<const Method*> overloads = plugin.Overloads(method);
  if (overloads.empty()) {
    err << "zqt: " << UnknownMethod(plugin, method) << "\n";
    return 1;
  }
  std::string why;
  const Method* m = plugin.Find(method, args.size(), &why);
  if (!m) {
    err << "zqt: " << why << ":\n";
    WriteDeclarations(err, overloads, "  ");
    return 1;
  }
  const std::vector<Parameter>& parameters = m->declaration->parameters;
  Arguments arguments;
  ArgumentInput input(in);
  for (size_t i = 0; i < args.size(); ++i) {
    // Indexing parameters by i relies on Find having accepted this number of arguments. Any
    // argument that fails to convert ends the command before the method is called.
    if (!AddCommandLineArgument(arguments, parameters[i], args[i], options, input, &why)) {
      err << "zqt: " << DescribeArgument(i, parameters[i], *m) << ": " << why << "\n";
      return 1;
    }
  }
  for (size_t i = args.size(); i < parameters.size(); ++i) arguments.AddDefault(parameters[i]);

  Outcome outcome = Invoke(*m, arguments);
  const auto* s = std::get_if<StringResult>(&outcome.result);
  if (s && options.resultBytes && !options.hex) {
    // No newline is added, so a pipe receives exactly the bytes of the result. This holds for
    // string results only, and the hex option overrides it.
    out.write(s->bytes.data(), static_cast<std::streamsize>(s->bytes.size()));
  } else {
    if (!options.hex && s && !s->nil && !s->text) {
      // The note goes to the error stream, which leaves only the result itself on the output.
      err << "zqt: the result cannot be read as text in its encoding; shown as bytes and tag\n";
    }
    out << FormatResult(outcome.result, options.hex) << "\n";
  }

  if (outcome.exception) {
    err << "zqt: " << m->declaration->name << " raised " << outcome.exception->className << ": "
        << outcome.exception->message.value_or("(no message)") << "\n";
  }
  int status = 0;
  if (outcome.leaked != 0) {
    err << "zqt: fault: the call left " << outcome.leaked
        << " host strings, objects, string-data copies or blocks alive\n";
    status = 3;
  }
  // Tested independently of the leak, so one call can report both faults.
  if (outcome.argumentsChanged) {
    err << "zqt: fault: the call changed a string argument\n";
    status = 3;
  }
  return status;
}

int RunCallHelp(const Plugin& plugin, std::string_view method, std::string_view reference,
                std::ostream& out, std::ostream& err) {
  std::vector<const Method*> overloads = plugin.Overloads(method);
  if (overloads.empty()) {
    err << "zqt: " << UnknownMethod(plugin, method) << "\n";
    return 1;
  }
  WriteDeclarations(out, overloads, "");
  std::vector<std::string_view> sections = MethodSections(reference, method);
  // The blank line separates the declarations from the reference text, and is left out when the
  // reference has no section for the method; that is still a success.
  if (!sections.empty()) out << "\n";
  for (std::string_view section : sections) {
    out << section;
    // Ends an unterminated section, so that the next one starts on a line of its own.
    if (!section.empty() && section.back() != '\n') out << "\n";
  }
  return 0;
}

}  // namespace zqt
