// The table of host-visible methods, registered in this order. Declarations
// reach the host byte for byte, spacing included; overloads share a name and
// are told apart by their parameter lists. Every record has no setter and
// flags 4.
#include "plugin/method_table.h"

#include "encodings/html_entities.h"
#include "encodings/html_tags.h"
#include "encodings/hex.h"
#include "encodings/quoted_printable.h"
#include "encodings/url.h"
#include "numeric/number_format.h"
#include "numeric/similarity.h"
#include "strings/byte_order_marks.h"
#include "strings/result_strings.h"

namespace {

constexpr uint32_t kMethodFlags = 4;

template <typename Fn>
REALmethodDefinition Method(Fn* function, const char* declaration) {
  return {reinterpret_cast<void*>(function), nullptr, declaration, kMethodFlags};
}

}  // namespace

const REALmethodDefinition globalMethods[] = {
    Method(jaroWinklerDistanceZQT, "JaroWinklerDistanceZQT(a as string, b as string) as double"),
    Method(levenshteinDistanceZQT, "LevenshteinDistanceZQT(a as string, b as string) as double"),
    Method(ScientificStrZQT, "ScientificStrZQT(d as double, digits as integer) as string"),
    Method(StrZQT, "StrZQT(d as double) as string"),
    Method(DetectUnicodeMarkers, "DetectUnicodeMarkersZQT(s as string) as integer"),
    Method(GetUnicodeMarkers, "GetUnicodeMarkersZQT(kind as integer) as string"),
    Method(StringIsHTMLready, "StringIsHTMLreadyZQT(s as string) as boolean"),
    Method(RBUnicodeString, "UnicodeStringZQT(s as string) as string"),
    Method(RBNativeString, "NativeStringZQT(s as string) as string"),
    Method(EncodingToHTML, "EncodingToHTMLZQT(s as string) as string"),
    Method(DecodingToHTML, "DecodingFromHTMLZQT(s as string) as string"),
    Method(EncodingToURL1, "EncodingToURLZQT(s as string) as string"),
    Method(EncodingToURL2, "EncodingToURLZQT(s as string, options as integer) as string"),
    Method(DecodingToURL1, "DecodingFromURLZQT(s as string) as string"),
    Method(DecodingToURL2, "DecodingFromURLZQT(s as string, options as integer) as string"),
    Method(EncodingToQuotedPrintable1, "EncodingToQuotedPrintableZQT(s as string) as string"),
    Method(EncodingToQuotedPrintable2,
           "EncodingToQuotedPrintableZQT(s as string, LineLen as integer) as string"),
    Method(DecodingToQuotedPrintable, "DecodingFromQuotedPrintableZQT(s as string) as string"),
    Method(Hexstring,
           "HexstringZQT(input as string, hexlen as integer, linelen as integer, linestart as string, "
           "lineend as string, spacer as string,filler as string) as string"),
    Method(EncodingToHex, "EncodingToHexZQT(s as string) as string"),
    Method(DecodingToHex, "DecodingFromHexZQT(s as string) as string"),
    Method(RemoveHTMLTags, "RemoveHTMLTagsZQT(AsciiTextWithTags as string) as string"),
    Method(RemoveHTMLTagsWith,
           "RemoveHTMLTagsWithZQT(AsciiTextWithTags as string, Replacement as string) as string"),
};

const size_t kGlobalMethodCount = sizeof(globalMethods) / sizeof(globalMethods[0]);
