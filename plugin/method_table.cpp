// The table of host-visible methods, registered in this order. Declarations
// reach the host byte for byte, spacing included; overloads share a name and
// are told apart by their parameter lists. Every record has no setter and
// flags 4.
#include "plugin/method_table.h"

#include "bytes/byte_combination.h"
#include "bytes/byte_inspection.h"
#include "encodings/code_pages.h"
#include "encodings/hex.h"
#include "encodings/html_entities.h"
#include "encodings/html_tags.h"
#include "encodings/quoted_printable.h"
#include "encodings/sql_text.h"
#include "encodings/unicode.h"
#include "encodings/url.h"
#include "numeric/number_format.h"
#include "numeric/similarity.h"

namespace {

// Method puts this one value into every record it builds, so a change here reaches the whole table
// at once; a row that needed other flags would have to get them through a parameter of its own.
constexpr uint32_t kMethodFlags = 4;

// Fn is deduced from the function named in a row, so functions of any signature fit without a cast
// there. Deduction needs a name that stands for one function, which is why overloads in the host's
// language have distinct C++ names, such as EncodingToURL1 and EncodingToURL2. The signature is
// lost here: the compiler cannot check it against the declaration text, so the two must be changed
// together.
template <typename Fn>
REALmethodDefinition Method(Fn* function, const char* declaration) {
  // The fields are filled by position: function, setter, declaration, flags. The cast from a
  // function pointer to void* keeps the expression from being a constant one, so the language does
  // not promise that the table is filled before static initialisers elsewhere run; they should not
  // read it.
  return {reinterpret_cast<void*>(function), nullptr, declaration, kMethodFlags};
}

}  // namespace

// The host knows a method by the name inside the declaration, which may differ from the C++ one:
// DecodingToHTML is offered as DecodingFromHTMLZQT, and StrCompCharsZQT as StrCompCharactersZQT.
// Default values such as ASCII=false stand only in that text. ConcatBinaryStringsZQT has five
// rows, taking six down to two strings, and each must point at the function with the matching
// number of parameters, since a swapped pair would still compile.
const REALmethodDefinition globalMethods[] = {
    Method(jaroWinklerDistanceZQT, "JaroWinklerDistanceZQT(a as string, b as string) as double"),
    Method(levenshteinDistanceZQT, "LevenshteinDistanceZQT(a as string, b as string) as double"),
    Method(ScientificStrZQT, "ScientificStrZQT(d as double, digits as integer) as string"),
    Method(StrZQT, "StrZQT(d as double) as string"),
    Method(RandomBytesStringZQT, "RandomBytesStringZQT(Length as integer, ASCII as boolean=false) as string"),
    Method(StrCompBytesZQT, "StrCompBytesZQT(a as string, b as string) as integer"),
    Method(StrCompCharsZQT, "StrCompCharactersZQT(a as string, b as string) as integer"),
    Method(CountOccurancesZQT, "CountOccurancesZQT(s as string, find as string) as integer"),
    Method(DetectUnicodeMarkers, "DetectUnicodeMarkersZQT(s as string) as integer"),
    Method(GetUnicodeMarkers, "GetUnicodeMarkersZQT(kind as integer) as string"),
    Method(StringIsHTMLready, "StringIsHTMLreadyZQT(s as string) as boolean"),
    Method(StringAND, "StringANDZQT(a as string,b as string) as string"),
    Method(StringOR, "StringORZQT(a as string,b as string) as string"),
    Method(StringXOR, "StringXORZQT(a as string,b as string) as string"),
    Method(StringXOR2, "StringXOR2ZQT(a as string,b as string) as string"),
    Method(RBUnicodeString, "UnicodeStringZQT(s as string) as string"),
    Method(RBNativeString, "NativeStringZQT(s as string) as string"),
    Method(DecodingFromMySQL, "DecodingFromMySQLZQT(s as string) as string"),
    Method(EncodingToHTML, "EncodingToHTMLZQT(s as string) as string"),
    Method(DecodingToHTML, "DecodingFromHTMLZQT(s as string) as string"),
    Method(EncodingToURL1, "EncodingToURLZQT(s as string) as string"),
    Method(EncodingToURL2, "EncodingToURLZQT(s as string, options as integer) as string"),
    Method(DecodingToURL1, "DecodingFromURLZQT(s as string) as string"),
    Method(DecodingToURL2, "DecodingFromURLZQT(s as string, options as integer) as string"),
    Method(EncodingToQuotedPrintable1, "EncodingToQuotedPrintableZQT(s as string) as string"),
    Method(EncodingToQuotedPrintable2, "EncodingToQuotedPrintableZQT(s as string, LineLen as integer) as string"),
    Method(DecodingToQuotedPrintable, "DecodingFromQuotedPrintableZQT(s as string) as string"),
    Method(Hexstring,
           "HexstringZQT(input as string, hexlen as integer, linelen as integer, linestart as string, "
           "lineend as string, spacer as string,filler as string) as string"),
    Method(EncodingToISO8859, "EncodingToISO8859ZQT(s as string) as string"),
    Method(DecodingToISO8859, "DecodingFromISO8859ZQT(s as string) as string"),
    Method(EncodingToCP1252, "EncodingToCP1252ZQT(s as string) as string"),
    Method(DecodingToCP1252, "DecodingFromCP1252ZQT(s as string) as string"),
    Method(EncodingToHex, "EncodingToHexZQT(s as string) as string"),
    Method(DecodingToHex, "DecodingFromHexZQT(s as string) as string"),
    Method(ReplaceNonPrintableCharactersZQT,
           "ReplaceNonPrintableCharactersZQT(s as string, replacevalue as integer=46) as string"),
    Method(IsASCIIString1, "IsASCIIStringZQT(s as string) as boolean"),
    Method(IsASCIIString2, "IsASCIIStringZQT(s as string, mode as integer) as boolean"),
    Method(RemoveHTMLTags, "RemoveHTMLTagsZQT(AsciiTextWithTags as string) as string"),
    Method(RemoveHTMLTagsWith, "RemoveHTMLTagsWithZQT(AsciiTextWithTags as string, Replacement as string) as string"),
    Method(ConcatBinaryStringsZQT6,
           "ConcatBinaryStringsZQT(a as string, b as string, c as string, d as string, e as string, f as "
           "string) as string"),
    Method(ConcatBinaryStringsZQT5,
           "ConcatBinaryStringsZQT(a as string, b as string, c as string, d as string, e as string) as string"),
    Method(ConcatBinaryStringsZQT4,
           "ConcatBinaryStringsZQT(a as string, b as string, c as string, d as string) as string"),
    Method(ConcatBinaryStringsZQT3, "ConcatBinaryStringsZQT(a as string, b as string, c as string) as string"),
    Method(ConcatBinaryStringsZQT2, "ConcatBinaryStringsZQT(a as string, b as string) as string"),
    Method(SQLReplaceBooleanZQT, "SQLReplaceBooleanZQT(SQL as string) as string"),
};

// Derived from the array, so it follows when a row is added or removed: the 45 rows above give 45.
// The division works only where the array's full type is known, as it is here; code that sees the
// array declared without a bound cannot use sizeof on it and needs this count.
const size_t kGlobalMethodCount = sizeof(globalMethods) / sizeof(globalMethods[0]);
