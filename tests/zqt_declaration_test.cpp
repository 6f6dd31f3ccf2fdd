// The runner's declaration parser: every declaration of the plug-in's method
// table, spacing variants, defaults, and declarations it must refuse.
#include "tools/zqt/declaration.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "tests/support/method_table_rows.h"

namespace zqt {
namespace {

// A parsed declaration written out in one canonical form:
// "Name(a:string,b:integer=46)->string".
std::string Canonical(const Declaration& d) {
  // Blanks and the letter case of keywords leave no trace in this form, so differently spelled
  // declarations with the same meaning compare equal. Names are copied as parsed.
  std::string out = d.name + "(";
  for (size_t i = 0; i < d.parameters.size(); ++i) {
    const Parameter& p = d.parameters[i];
    if (i > 0) out += ",";
    out += p.name + ":" + std::string(TypeName(p.type));
    // A parameter without a default adds no "=", so a missing default differs from one that is
    // false or zero.
    if (p.defaultValue) {
      out += "=";
      std::visit(
          [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // The string and bool cases must come before the general one: to_string does not take
            // a string, and it would print a bool as 1 or 0. For a double it gives six decimals,
            // so 2.5e-3 would read 0.002500; the test of defaults therefore compares the values
            // themselves.
            if constexpr (std::is_same_v<V, std::string>) out += "\"" + v + "\"";
            else if constexpr (std::is_same_v<V, bool>) out += v ? "true" : "false";
            else out += std::to_string(v);
          },
          *p.defaultValue);
    }
  }
  out += ")";
  // A declaration without a result type ends at the bracket, which keeps "f()" apart from
  // "f()->string".
  if (d.result) out += "->" + std::string(TypeName(*d.result));
  return out;
}

// The canonical form of each declaration of the method table, row by row.
constexpr std::array<std::string_view, 45> kMethodTableCanonicalForms = {
    "JaroWinklerDistanceZQT(a:string,b:string)->double",
    "LevenshteinDistanceZQT(a:string,b:string)->double",
    "ScientificStrZQT(d:double,digits:integer)->string",
    "StrZQT(d:double)->string",
    "RandomBytesStringZQT(Length:integer,ASCII:boolean=false)->string",
    "StrCompBytesZQT(a:string,b:string)->integer",
    "StrCompCharactersZQT(a:string,b:string)->integer",
    "CountOccurancesZQT(s:string,find:string)->integer",
    "DetectUnicodeMarkersZQT(s:string)->integer",
    "GetUnicodeMarkersZQT(kind:integer)->string",
    "StringIsHTMLreadyZQT(s:string)->boolean",
    "StringANDZQT(a:string,b:string)->string",
    "StringORZQT(a:string,b:string)->string",
    "StringXORZQT(a:string,b:string)->string",
    "StringXOR2ZQT(a:string,b:string)->string",
    "UnicodeStringZQT(s:string)->string",
    "NativeStringZQT(s:string)->string",
    "DecodingFromMySQLZQT(s:string)->string",
    "EncodingToHTMLZQT(s:string)->string",
    "DecodingFromHTMLZQT(s:string)->string",
    "EncodingToURLZQT(s:string)->string",
    "EncodingToURLZQT(s:string,options:integer)->string",
    "DecodingFromURLZQT(s:string)->string",
    "DecodingFromURLZQT(s:string,options:integer)->string",
    "EncodingToQuotedPrintableZQT(s:string)->string",
    "EncodingToQuotedPrintableZQT(s:string,LineLen:integer)->string",
    "DecodingFromQuotedPrintableZQT(s:string)->string",
    "HexstringZQT(input:string,hexlen:integer,linelen:integer,linestart:string,lineend:string,"
    "spacer:string,filler:string)->string",
    "EncodingToISO8859ZQT(s:string)->string",
    "DecodingFromISO8859ZQT(s:string)->string",
    "EncodingToCP1252ZQT(s:string)->string",
    "DecodingFromCP1252ZQT(s:string)->string",
    "EncodingToHexZQT(s:string)->string",
    "DecodingFromHexZQT(s:string)->string",
    "ReplaceNonPrintableCharactersZQT(s:string,replacevalue:integer=46)->string",
    "IsASCIIStringZQT(s:string)->boolean",
    "IsASCIIStringZQT(s:string,mode:integer)->boolean",
    "RemoveHTMLTagsZQT(AsciiTextWithTags:string)->string",
    "RemoveHTMLTagsWithZQT(AsciiTextWithTags:string,Replacement:string)->string",
    "ConcatBinaryStringsZQT(a:string,b:string,c:string,d:string,e:string,f:string)->string",
    "ConcatBinaryStringsZQT(a:string,b:string,c:string,d:string,e:string)->string",
    "ConcatBinaryStringsZQT(a:string,b:string,c:string,d:string)->string",
    "ConcatBinaryStringsZQT(a:string,b:string,c:string)->string",
    "ConcatBinaryStringsZQT(a:string,b:string)->string",
    "SQLReplaceBooleanZQT(SQL:string)->string",
};
// The test below walks both tables with one index, so they must have the same length. A row added
// to the method table without its form stops the build here. Rows are matched by position, so both
// tables must also keep the same order.
static_assert(kMethodTableCanonicalForms.size() == test::kMethodTableDeclarations.size());

TEST(ParseDeclaration, ReadsEveryDeclarationOfTheMethodTable) {
  for (size_t row = 0; row < test::kMethodTableDeclarations.size(); ++row) {
    const std::string_view text = test::kMethodTableDeclarations[row];
    ParseResult parsed = ParseDeclaration(text);
    // The declaration is dereferenced on the next line, so a refused row ends the test, with the
    // parser's own reason in the message.
    ASSERT_TRUE(parsed.declaration) << text << ": " << parsed.error;
    EXPECT_EQ(Canonical(*parsed.declaration), kMethodTableCanonicalForms[row]) << text;
  }
}

// A declaration as written and the form that Canonical must give for it.
struct Shape {
  const char* text;
  const char* canonical;
};

TEST(ParseDeclaration, AcceptsBlanksAroundEveryTokenAndAnyCaseOfKeywords) {
  // The variants put blanks and tabs around names, brackets, commas and "=", and mix the case of
  // as, the type names and true. The result type may be missing altogether, while the case of
  // method and parameter names is kept.
  constexpr Shape kVariants[] = {
      {"LenB( s as string ) as integer", "LenB(s:string)->integer"},
      {"  f (a As String ,b AS INTEGER = -7 )As Double  ", "f(a:string,b:integer=-7)->double"},
      {"f(\ta as boolean=TRUE)\tas boolean", "f(a:boolean=true)->boolean"},
      {"f() as string", "f()->string"},
      {"f( )", "f()"},
      {"f(x as string)", "f(x:string)"},
  };
  for (const Shape& shape : kVariants) {
    ParseResult parsed = ParseDeclaration(shape.text);
    ASSERT_TRUE(parsed.declaration) << shape.text << ": " << parsed.error;
    EXPECT_EQ(Canonical(*parsed.declaration), shape.canonical) << shape.text;
  }
}

TEST(ParseDeclaration, ReadsDefaultsOfEveryType) {
  // The string default holds a comma, a closing bracket and doubled quotes, so the parser may not
  // split at "," or ")" inside quotes. The integer is the lowest 32-bit value, whose digits
  // without the sign would not fit the type. The double has a leading plus and an exponent.
  ParseResult parsed = ParseDeclaration(
      "f(a as string, s as string = \"x, \"\"y\"\")\", i as integer=-2147483648, "
      "b as boolean=false, d as double=+2.5e-3) as string");
  ASSERT_TRUE(parsed.declaration) << parsed.error;
  const auto& p = parsed.declaration->parameters;
  // Stops before the indexing below if the comma or bracket inside the string was taken for a
  // separator.
  ASSERT_EQ(p.size(), 5u);
  EXPECT_FALSE(p[0].defaultValue);
  // Each doubled quote stands for one quote in the value, and the enclosing pair is dropped: x,
  // "y").
  EXPECT_EQ(std::get<std::string>(*p[1].defaultValue), "x, \"y\")");
  EXPECT_EQ(std::get<int32_t>(*p[2].defaultValue), INT32_MIN);
  EXPECT_EQ(std::get<bool>(*p[3].defaultValue), false);
  EXPECT_EQ(std::get<double>(*p[4].defaultValue), 2.5e-3);
  // Only a has no default, so one argument is enough for a call.
  EXPECT_EQ(parsed.declaration->RequiredCount(), 1u);
}

TEST(DeclarationRequiredCount, CountsParametersBeforeTheTrailingDefaults) {
  struct Case {
    const char* text;
    size_t required;
  };
  // Defaults can only be trailing, since a parameter without one may not follow one that has it.
  // The count is thus the smallest number of arguments a call needs: f(a, b=1, c=2) needs 1, and
  // f(a=1) needs 0.
  constexpr Case kCases[] = {
      {"f() as integer", 0},
      {"f(a as integer) as integer", 1},
      {"f(a as integer=1) as integer", 0},
      {"RandomBytesStringZQT(Length as integer, ASCII as boolean=false) as string", 1},
      {"f(a as integer, b as integer=1, c as integer=2) as integer", 1},
  };
  for (const Case& c : kCases) {
    ParseResult parsed = ParseDeclaration(c.text);
    ASSERT_TRUE(parsed.declaration) << c.text << ": " << parsed.error;
    EXPECT_EQ(parsed.declaration->RequiredCount(), c.required) << c.text;
  }
}

TEST(ParseDeclaration, RefusesMalformedDeclarationsAndSaysWhy) {
  struct Case {
    const char* text;
    const char* errorPart;
  };
  // The declarations break off or go wrong at successive points, from the method name to the text
  // after the result type, and then in the defaults. 2147483648 is one more than the largest
  // 32-bit integer, and 1e400 is beyond the double range. A default of inf is refused, although
  // the call command accepts inf as an argument. The last case guards the rule that RequiredCount
  // relies on.
  constexpr Case kCases[] = {
      {"", "expected a method name"},
      {"(s as string) as string", "expected a method name"},
      {"f s as string", "expected '('"},
      {"f(s string) as string", "expected 'as' after parameter s"},
      {"f(s as text) as string", "unknown type 'text' of parameter s"},
      {"f(s as string", "expected ',' or ')'"},
      {"f(s as string,) as string", "expected a parameter name"},
      {"f(s as string; t as string)", "expected ',' or ')'"},
      {"f(s as string) string", "expected 'as' and a result type"},
      {"f(s as string) as", "expected a result type after 'as'"},
      {"f(s as string) as variant", "unknown result type 'variant'"},
      {"f(s as string) as string junk", "unexpected text after the result type"},
      {"f(i as integer=2147483648)", "default '2147483648' of parameter i is not a valid integer"},
      {"f(i as integer=4.5)", "is not a valid integer"},
      {"f(b as boolean=1)", "default '1' of parameter b is not a valid boolean"},
      {"f(d as double=)", "is not a valid double"},
      {"f(d as double=inf)", "default 'inf' of parameter d is not a valid double"},
      {"f(d as double=1e400)", "is not a valid double"},
      {"f(s as string=abc)", "is not a valid string"},
      {"f(a as integer=1, b as integer)", "parameter b has no default but follows one that has"},
  };
  for (const Case& c : kCases) {
    ParseResult parsed = ParseDeclaration(c.text);
    EXPECT_FALSE(parsed.declaration) << c.text;
    // Looks for a part of the message, so a case names just the words that matter; the full
    // message is printed when they are not found.
    EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos) << c.text << " gave: " << parsed.error;
  }
}

}  // namespace
}  // namespace zqt
