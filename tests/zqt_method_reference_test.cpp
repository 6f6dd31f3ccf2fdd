// The method reference: the sections of a Markdown text about one method,
// and the first readable copy among the candidate paths.
#include "tools/zqt/method_reference.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace zqt {
namespace {

const std::string kReference =
    "# String methods\n"
    "Intro naming StrZQT in passing.\n"
    "## Number formatting\n"
    "### `StrZQT(d as double) as string`\n"
    "Shortest form.\n"
    "```\n"
    "# ScientificStrZQT is not a heading in here\n"
    "```\n"
    "### ScientificStrZQT(d as double, digits as integer)\n"
    "Exponent form.\n"
    "#### Examples of ScientificStrZQT\n"
    "1.5E+00\n"
    "## Tags: RemoveHTMLTagsZQT, RemoveHTMLTagsWithZQT\n"
    "Both.\n"
    "#NotAHeading StrZQT\n"
    "####### Seven marks StrZQT\n"
    "## StrZQT again\r\n"
    "Last.";

TEST(MethodSections, TakesEachSectionWhoseHeadingNamesTheMethodAsAWord) {
  struct Case {
    const char* method;
    std::vector<std::string> sections;
  };
  const Case kCases[] = {
      // A heading in a code block or without a blank after its marks is no
      // heading; the section runs to the next heading of its level or higher.
      {"StrZQT",
       {"### `StrZQT(d as double) as string`\nShortest form.\n```\n"
        "# ScientificStrZQT is not a heading in here\n```\n",
        "## StrZQT again\r\nLast."}},
      // A section inside one already taken is not repeated.
      {"ScientificStrZQT",
       {"### ScientificStrZQT(d as double, digits as integer)\nExponent form.\n"
        "#### Examples of ScientificStrZQT\n1.5E+00\n"}},
      {"RemoveHTMLTagsZQT",
       {"## Tags: RemoveHTMLTagsZQT, RemoveHTMLTagsWithZQT\nBoth.\n#NotAHeading StrZQT\n"
        "####### Seven marks StrZQT\n"}},
      {"HTMLTags", {}},
      {"NoSuchZQT", {}},
      {"", {}},
  };
  for (const Case& c : kCases) {
    std::vector<std::string_view> found = MethodSections(kReference, c.method);
    EXPECT_EQ(std::vector<std::string>(found.begin(), found.end()), c.sections) << c.method;
  }
  EXPECT_TRUE(MethodSections("", "StrZQT").empty());
}

TEST(ReadMethodReference, ReadsTheFirstCandidateThatCanBeRead) {
  char name[] = "/tmp/zqt_methods_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(name, std::ios::binary) << "## StrZQT\n";
  EXPECT_EQ(ReadMethodReference({"/no/such/methods.md", "/", name}), "## StrZQT\n");
  EXPECT_EQ(ReadMethodReference({"/no/such/methods.md"}), "");
  unlink(name);
}

}  // namespace
}  // namespace zqt
