// The declaration parser: a small hand-written scanner over one declaration
// string, with an error message that names what was expected and where.
#include "tools/zqt/declaration.h"

#include <cmath>

#include "tools/zqt/text_helpers.h"

namespace zqt {
namespace {

// Reads a method declaration from left to right into a Declaration, without ever going back.
// ParseDeclaration drives the grammar; its Scanner holds the one moving state, a position in the
// text, and hands out names, punctuation and the raw text of defaults. TypeFromName and
// ParseDefault turn those pieces into types and values. The first piece that does not fit ends the
// parse through Fail, which adds the column where the scanner stands.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Compares ASCII ranges directly, so the locale has no influence and a byte outside ASCII ends a
// name.
bool IsIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Compares with the words of TypeName, so the names accepted and the names in messages are the
// same. A new Type has to be added to kTypes as well.
std::optional<Type> TypeFromName(std::string_view name) {
  constexpr Type kTypes[] = {Type::kString, Type::kInteger, Type::kBoolean, Type::kDouble};
  for (Type t : kTypes) {
    if (EqualsIgnoringCase(name, TypeName(t))) return t;
  }
  return std::nullopt;
}

// A quoted literal, "" standing for one quote.
std::optional<std::string> ParseStringLiteral(std::string_view s) {
  // The size test refuses a lone quote, which would otherwise pass as both the opening and the
  // closing one.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] == '"') {
      // A quote inside needs its partner before the closing quote: "a""b" gives a"b, while "a"b"
      // and "a"" are refused. Skipping one of the pair leaves the other to be copied.
      if (i + 2 >= s.size() || s[i + 1] != '"') return std::nullopt;
      ++i;
    }
    out.push_back(s[i]);
  }
  return out;
}

// Returns nullopt when the text is no literal of `type`. Otherwise the variant holds the
// alternative that belongs to that type.
std::optional<DefaultValue> ParseDefault(std::string_view text, Type type) {
  switch (type) {
    case Type::kString:
      if (auto v = ParseStringLiteral(text)) return DefaultValue(std::move(*v));
      return std::nullopt;
    case Type::kInteger:
      if (auto v = ParseInt32(text)) return DefaultValue(*v);
      return std::nullopt;
    case Type::kBoolean:
      if (EqualsIgnoringCase(text, "true")) return DefaultValue(true);
      if (EqualsIgnoringCase(text, "false")) return DefaultValue(false);
      return std::nullopt;
    case Type::kDouble:
      // A default is a number as written; "inf" and "nan" are not literals.
      if (double v = 0; ReadDecimal(text, &v) == DecimalReading::kNumber) return DefaultValue(v);
      return std::nullopt;
  }
  return std::nullopt;
}

// A cursor that moves forward over text it does not own, so the text must outlive it. Position
// never passes the end. The reading methods skip blanks first, except DefaultText, which trims its
// result instead.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ == text_.size();
  }
  // On a mismatch nothing but blanks is consumed, so the caller can try another character at the
  // same place.
  bool Accept(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  char Peek() {
    SkipBlanks();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  // Gives an empty view when no name starts here and leaves the offending character unread, so
  // that Fail points at it.
  std::string_view Identifier() {
    SkipBlanks();
    size_t start = pos_;
    if (pos_ < text_.size() && IsIdentifierStart(text_[pos_])) {
      while (pos_ < text_.size() && IsIdentifierPart(text_[pos_])) ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }
  // The raw text of a default value: up to the next ',' or ')' outside quotes.
  std::string_view DefaultText() {
    size_t start = pos_;
    bool quoted = false;
    while (pos_ < text_.size() && (quoted || (text_[pos_] != ',' && text_[pos_] != ')'))) {
      // A doubled quote flips the flag twice and so stays inside the literal: in "a"",b" the comma
      // does not end the default. With an unclosed quote the scan runs to the end of the text.
      if (text_[pos_] == '"') quoted = !quoted;
      ++pos_;
    }
    return Trim(text_.substr(start, pos_ - start));
  }
  size_t Position() const { return pos_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

ParseResult Fail(Scanner& scanner, std::string_view what) {
  // Moves to the next token, so the column, counted from 1 in bytes, does not name a blank. It is
  // where reading stopped: for "f(a as foo)" it is 11, just after the unknown type.
  scanner.SkipBlanks();
  return {std::nullopt, std::string(what) + " at column " + std::to_string(scanner.Position() + 1)};
}

}  // namespace

std::string_view TypeName(Type type) {
  switch (type) {
    case Type::kString: return "string";
    case Type::kInteger: return "integer";
    case Type::kBoolean: return "boolean";
    case Type::kDouble: return "double";
  }
  return "?";
}

size_t Declaration::RequiredCount() const {
  // Counts back from the end: a, b=1, c=2 gives 1. A last parameter without a default stops the
  // count at once.
  size_t required = parameters.size();
  while (required > 0 && parameters[required - 1].defaultValue) --required;
  return required;
}

ParseResult ParseDeclaration(std::string_view text) {
  Scanner scanner(text);
  Declaration declaration;
  declaration.name = std::string(scanner.Identifier());
  if (declaration.name.empty()) return Fail(scanner, "expected a method name");
  if (!scanner.Accept('(')) return Fail(scanner, "expected '(' after the method name");

  // "()" is complete here. Otherwise each round needs a parameter, so "f(a as string,)" fails for
  // want of a name after the comma.
  if (!scanner.Accept(')')) {
    while (true) {
      Parameter parameter;
      parameter.name = std::string(scanner.Identifier());
      if (parameter.name.empty()) return Fail(scanner, "expected a parameter name");
      if (!EqualsIgnoringCase(scanner.Identifier(), "as")) {
        return Fail(scanner, "expected 'as' after parameter " + parameter.name);
      }
      std::string_view typeName = scanner.Identifier();
      std::optional<Type> type = TypeFromName(typeName);
      if (!type) {
        return Fail(scanner, "unknown type '" + std::string(typeName) + "' of parameter " + parameter.name);
      }
      // The type has to be known before the default, because it decides how the default's text is
      // read.
      parameter.type = *type;
      if (scanner.Accept('=')) {
        std::string_view defaultText = scanner.DefaultText();
        parameter.defaultValue = ParseDefault(defaultText, parameter.type);
        if (!parameter.defaultValue) {
          return Fail(scanner, "default '" + std::string(defaultText) + "' of parameter " + parameter.name +
                                   " is not a valid " + std::string(TypeName(parameter.type)));
        }
      } else if (!declaration.parameters.empty() && declaration.parameters.back().defaultValue) {
        // Looking at the previous parameter is enough: this check has already held for the ones
        // before it.
        return Fail(scanner, "parameter " + parameter.name + " has no default but follows one that has");
      }
      declaration.parameters.push_back(std::move(parameter));
      if (scanner.Accept(')')) break;
      if (!scanner.Accept(',')) return Fail(scanner, "expected ',' or ')'");
    }
  }

  // Text that ends after ')' is a method without a result, and `result` stays empty.
  if (!scanner.AtEnd()) {
    if (!EqualsIgnoringCase(scanner.Identifier(), "as")) {
      return Fail(scanner, "expected 'as' and a result type after ')'");
    }
    std::string_view typeName = scanner.Identifier();
    // Tested before the lookup so that a missing type gets its own message and not "unknown result
    // type ''".
    if (typeName.empty()) return Fail(scanner, "expected a result type after 'as'");
    declaration.result = TypeFromName(typeName);
    if (!declaration.result) {
      return Fail(scanner, "unknown result type '" + std::string(typeName) + "'");
    }
    if (!scanner.AtEnd()) return Fail(scanner, "unexpected text after the result type");
  }
  // The declaration is handed out here alone, so a failed parse never returns a partial one.
  return {std::move(declaration), {}};
}

}  // namespace zqt
