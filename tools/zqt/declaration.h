// The host language's method declarations, as a plug-in registers them:
// "Name(param as type[=default], ...) [as type]". The runner reads each
// registered declaration once, at load, to learn how to pass arguments to the
// method and how to read its result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zqt {

// The value types that cross the host boundary, and how: a string is a host
// string handle (REALstring), an integer a signed 32-bit value, a boolean an
// unsigned 8-bit value (0 or 1), a double a 64-bit float.
enum class Type { kString, kInteger, kBoolean, kDouble };

// "string", "integer", "boolean", "double".
std::string_view TypeName(Type type);

// A declared default value, read for its parameter's type. A string default is
// the literal's text (UTF-8).
using DefaultValue = std::variant<std::string, int32_t, bool, double>;

struct Parameter {
  std::string name;
  Type type = Type::kString;
  std::optional<DefaultValue> defaultValue;
};

struct Declaration {
  std::string name;
  std::vector<Parameter> parameters;
  std::optional<Type> result;  // nullopt: a method without a result

  // How many leading parameters must be given: those before the first of the
  // trailing run of parameters that have defaults.
  size_t RequiredCount() const;
};

struct ParseResult {
  std::optional<Declaration> declaration;
  std::string error;  // what was wrong, when `declaration` is empty
};

// Reads one declaration. Blanks may stand around every token
// ("LenB( s as string ) as integer", "f(a as string,b as string)"); keywords
// and type names are matched without regard to case, as the host language
// does. Defaults: "true"/"false" for booleans, a decimal number (with sign)
// for integers and doubles, a quoted literal ("" doubles a quote) for strings.
// A parameter without a default that follows one with a default is an error,
// since it could never be left out.
//
// Example: ParseDeclaration("RandomBytesStringZQT(Length as integer, ASCII as boolean=false) as string")
// gives name "RandomBytesStringZQT", parameters {Length: integer},
// {ASCII: boolean, default false}, result string.
ParseResult ParseDeclaration(std::string_view text);

}  // namespace zqt
