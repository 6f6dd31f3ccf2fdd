// The table of host-visible methods in full: its 45 declarations in
// registration order, each exactly as the host receives it, spacing included.
// The plug-in registers exactly these rows in this order; the start-up test
// and the runner's declaration parser test both check against this one copy.
#pragma once

#include <array>
#include <string_view>

namespace test {

// Lists one declaration per row, and both the text and the position of a row matter to whoever
// compares against it. Overloads are rows of their own: ConcatBinaryStringsZQT has five, running
// from six parameters down to two. Spacing is uneven on purpose of the comparison, as in "a as
// string,b as string", so tidying a row changes it. Three rows are split over two literals that
// the compiler joins, with no comma between them. A comma lost between two rows would join them
// the same way, and the array would still compile, with an empty last row.
inline constexpr std::array<std::string_view, 45> kMethodTableDeclarations = {
    "JaroWinklerDistanceZQT(a as string, b as string) as double",
    "LevenshteinDistanceZQT(a as string, b as string) as double",
    "ScientificStrZQT(d as double, digits as integer) as string",
    "StrZQT(d as double) as string",
    "RandomBytesStringZQT(Length as integer, ASCII as boolean=false) as string",
    "StrCompBytesZQT(a as string, b as string) as integer",
    "StrCompCharactersZQT(a as string, b as string) as integer",
    "CountOccurancesZQT(s as string, find as string) as integer",
    "DetectUnicodeMarkersZQT(s as string) as integer",
    "GetUnicodeMarkersZQT(kind as integer) as string",
    "StringIsHTMLreadyZQT(s as string) as boolean",
    "StringANDZQT(a as string,b as string) as string",
    "StringORZQT(a as string,b as string) as string",
    "StringXORZQT(a as string,b as string) as string",
    "StringXOR2ZQT(a as string,b as string) as string",
    "UnicodeStringZQT(s as string) as string",
    "NativeStringZQT(s as string) as string",
    "DecodingFromMySQLZQT(s as string) as string",
    "EncodingToHTMLZQT(s as string) as string",
    "DecodingFromHTMLZQT(s as string) as string",
    "EncodingToURLZQT(s as string) as string",
    "EncodingToURLZQT(s as string, options as integer) as string",
    "DecodingFromURLZQT(s as string) as string",
    "DecodingFromURLZQT(s as string, options as integer) as string",
    "EncodingToQuotedPrintableZQT(s as string) as string",
    "EncodingToQuotedPrintableZQT(s as string, LineLen as integer) as string",
    "DecodingFromQuotedPrintableZQT(s as string) as string",
    "HexstringZQT(input as string, hexlen as integer, linelen as integer, linestart as string, "
    "lineend as string, spacer as string,filler as string) as string",
    "EncodingToISO8859ZQT(s as string) as string",
    "DecodingFromISO8859ZQT(s as string) as string",
    "EncodingToCP1252ZQT(s as string) as string",
    "DecodingFromCP1252ZQT(s as string) as string",
    "EncodingToHexZQT(s as string) as string",
    "DecodingFromHexZQT(s as string) as string",
    "ReplaceNonPrintableCharactersZQT(s as string, replacevalue as integer=46) as string",
    "IsASCIIStringZQT(s as string) as boolean",
    "IsASCIIStringZQT(s as string, mode as integer) as boolean",
    "RemoveHTMLTagsZQT(AsciiTextWithTags as string) as string",
    "RemoveHTMLTagsWithZQT(AsciiTextWithTags as string, Replacement as string) as string",
    "ConcatBinaryStringsZQT(a as string, b as string, c as string, d as string, e as string, f as "
    "string) as string",
    "ConcatBinaryStringsZQT(a as string, b as string, c as string, d as string, e as string) as "
    "string",
    "ConcatBinaryStringsZQT(a as string, b as string, c as string, d as string) as string",
    "ConcatBinaryStringsZQT(a as string, b as string, c as string) as string",
    "ConcatBinaryStringsZQT(a as string, b as string) as string",
    "SQLReplaceBooleanZQT(SQL as string) as string",
};

}  // namespace test
