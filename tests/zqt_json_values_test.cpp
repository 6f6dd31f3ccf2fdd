// The runner's JSON text: string literals that stay valid JSON whatever bytes
// they quote. Arguments and results are tested through the batch session.
#include "tools/zqt/json_values.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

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
      {"\xE2\x82" "a", "\"\xEF\xBF\xBD" "a\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xFF" "b", "\"\xEF\xBF\xBD" "b\""},
  };
  for (const Case& c : kCases) {
    std::string out;
    AppendJsonString(out, c.bytes);
    EXPECT_EQ(out, c.literal);
    EXPECT_NO_THROW(nlohmann::json::parse(out)) << out;
  }
}

}  // namespace
}  // namespace zqt
