// The runner's JSON text: string literals that stay valid JSON whatever bytes
// they quote, and a string result written straight from the host string
// against the result read into an Outcome. Arguments are tested through the
// batch session.
#include "tools/zqt/json_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"

namespace zqt {
namespace {

TEST(AppendJsonString, EscapesControlsAndReplacesEachIllFormedSequence) {
  struct Case {
    std::string_view bytes;
    const char* literal;
  };
  constexpr Case kCases[] = {
      {"", R"("")"},
      {"a\"\\\n\r\t\x01\x7F", R"("a\"\\\n\r\t\u0001\u007F")"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      // A lone continuation byte, a sequence cut short, overlong forms, an
      // encoded surrogate, a code point above U+10FFFF: one U+FFFD for each
      // maximal start of a well-formed sequence and for each other byte.
      {"\x80", "\"\xEF\xBF\xBD\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},
      {"\xE2\x82"
       "a",
       "\"\xEF\xBF\xBD"
       "a\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xFF"
       "b",
       "\"\xEF\xBF\xBD"
       "b\""},
  };
  for (const Case& c : kCases) {
    std::string out;
    AppendJsonString(out, c.bytes);
    EXPECT_EQ(out, c.literal);
    EXPECT_NO_THROW(nlohmann::json::parse(out)) << out;
  }
}

// The answer's "result" for a string result read as Invoke reads it: its
// bytes, tag and runtime::Text.
std::string ReadResultJson(REALstring s) {
  StringResult read;
  read.nil = false;
  read.bytes = runtime::ByteString(s);
  read.encoding = s->encoding;
  read.text = runtime::Text(s);
  std::string out;
  AppendJsonResult(out, read);
  return out;
}

TEST(AppendJsonRawResult, WritesAStringResultAsTheReadResultIsWritten) {
  // Every string of one and two bytes, and of three and four bytes every
  // lead byte at or above 0xE0 with every second byte and continuations at
  // and beyond the edges of their range.
  std::vector<std::string> samples;
  for (int a = 0; a < 256; ++a) {
    samples.push_back(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) samples.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  const char kEdges[] = {'\x7F', '\x80', '\xBF', '\xC0'};
  for (int lead = 0xE0; lead < 256; ++lead) {
    for (int second = 0; second < 256; ++second) {
      for (char third : kEdges) {
        samples.push_back({static_cast<char>(lead), static_cast<char>(second), third});
        for (char fourth : kEdges) {
          samples.push_back({static_cast<char>(lead), static_cast<char>(second), third, fourth});
        }
      }
    }
  }
  // UTF-8 and ASCII are written from their bytes; other tags go through the
  // runtime either way, so a few samples show they are wired the same.
  for (uint32_t tag : {EncodingUTF8, EncodingASCII}) {
    for (const std::string& bytes : samples) {
      REALstring s = runtime::NewString(bytes, tag);
      std::string raw;
      AppendJsonRawResult(raw, Type::kString, {.string = s});
      ASSERT_EQ(raw, ReadResultJson(s)) << testing::PrintToString(bytes) << " tagged " << tag;
      runtime::Release(s);
    }
  }
  for (uint32_t tag : {EncodingUTF16, EncodingMacRoman, EncodingNone, EncodingUTF32, 4660u}) {
    for (std::string_view bytes : {"", "A\0", "\xE9\0\x00\xD8", "caf\xC3\xA9!"}) {
      REALstring s = runtime::NewString(bytes, tag);
      std::string raw;
      AppendJsonRawResult(raw, Type::kString, {.string = s});
      EXPECT_EQ(raw, ReadResultJson(s)) << testing::PrintToString(bytes) << " tagged " << tag;
      runtime::Release(s);
    }
  }
}

TEST(AppendJsonRawResult, WritesNilNoResultAndNumbersAsAppendJsonResultDoes) {
  struct Case {
    std::optional<Type> type;
    RawResult raw;
    const char* json;
  };
  const Case kCases[] = {
      {std::nullopt, {}, "null"},
      {Type::kString, {}, "null"},
      {Type::kInteger, {.integer = -7}, "-7"},
      {Type::kBoolean, {.boolean = 1}, "true"},
      {Type::kDouble, {.real = -0.0}, "-0.0"},
      {Type::kDouble, {.real = HUGE_VAL}, "\"inf\""},
  };
  for (const Case& c : kCases) {
    std::string out;
    AppendJsonRawResult(out, c.type, c.raw);
    EXPECT_EQ(out, c.json);
  }
}

}  // namespace
}  // namespace zqt
