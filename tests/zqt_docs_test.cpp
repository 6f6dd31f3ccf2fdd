// The method reference (docs/methods.md) against the built plug-in: it
// documents exactly the registered declarations, each under a heading of its
// own, and every example in it, run in document order through one `zqt batch`
// process, answers exactly as written. A changed expected answer fails.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

using nlohmann::json;

const std::string kZqt = ZQT_BINARY_DIR "/zqt";
const std::string kReference = ZQT_SOURCE_DIR "/docs/methods.md";

// One example: a request line ("> ") and the answer line ("< ") below it.
struct Example {
  int line = 0;
  std::string request;
  std::string answer;
  int declaration = -1;  // the index of the heading it stands under; -1 before the first
};

struct Reference {
  std::vector<std::string> declarations;  // the `#### ` headings, in order
  std::vector<Example> examples;
  std::vector<std::string> problems;  // malformed example blocks
};

// Reads the reference: declaration headings are "#### `DECLARATION`", and
// examples stand in ```zqt blocks as pairs of lines "> REQUEST", "< ANSWER".
Reference ReadReference(std::istream& in) {
  Reference r;
  std::string line;
  bool inBlock = false;
  int number = 0;
  Example pending;
  while (std::getline(in, line)) {
    ++number;
    if (!inBlock && line.rfind("#### `", 0) == 0 && line.size() > 7 && line.back() == '`') {
      r.declarations.push_back(line.substr(6, line.size() - 7));
    } else if (!inBlock && line == "```zqt") {
      inBlock = true;
    } else if (inBlock && line == "```") {
      inBlock = false;
      if (!pending.request.empty()) r.problems.push_back("line " + std::to_string(pending.line) + ": no answer");
      pending = {};
    } else if (inBlock && line.rfind("> ", 0) == 0) {
      if (!pending.request.empty()) r.problems.push_back("line " + std::to_string(pending.line) + ": no answer");
      pending = {number, line.substr(2), "", static_cast<int>(r.declarations.size()) - 1};
    } else if (inBlock && line.rfind("< ", 0) == 0) {
      if (pending.request.empty()) {
        r.problems.push_back("line " + std::to_string(number) + ": an answer without a request");
        continue;
      }
      pending.answer = line.substr(2);
      r.examples.push_back(pending);
      pending = {};
    } else if (inBlock && !line.empty()) {
      r.problems.push_back("line " + std::to_string(number) + ": neither a request nor an answer");
    }
  }
  return r;
}

Reference ReadReferenceFile(const std::string& path = kReference) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  return ReadReference(in);
}

std::vector<std::string> RunLines(const std::string& command, const std::string& input) {
  char path[] = "/tmp/zqt_docs_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  std::ofstream(path, std::ios::binary) << input;
  std::vector<std::string> lines;
  FILE* out = popen((command + " < " + path).c_str(), "r");
  if (out) {
    std::string line;
    for (int c; (c = std::fgetc(out)) != EOF;) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += static_cast<char>(c);
      }
    }
    if (!line.empty()) lines.push_back(line);
    pclose(out);
  }
  unlink(path);
  return lines;
}

// The method name of a declaration: "A(s as string) as string" gives "A".
std::string MethodOfDeclaration(const std::string& declaration) { return declaration.substr(0, declaration.find('(')); }

// The method that a request line calls; "" when the line is no request.
std::string MethodOfRequest(const std::string& request) {
  const json parsed = json::parse(request, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("method") || !parsed["method"].is_string()) return "";
  return parsed["method"].get<std::string>();
}

// An answer whose result differs from the one given, by as little as its kind
// allows: one more byte, the next double, the other boolean, one more.
std::string AlteredAnswer(const std::string& answer) {
  json altered = json::parse(answer, nullptr, false);
  if (altered.is_discarded() || !altered.is_object()) return answer + "0";
  json& result = altered["result"];
  if (result.is_null()) {
    result = {{"hex", "00"}, {"enc", "None"}};
  } else if (result.is_object()) {
    result["hex"] = result.value("hex", "") + "00";
  } else if (result.is_boolean()) {
    result = !result.get<bool>();
  } else if (result.is_number_integer()) {
    result = result.get<int64_t>() + 1;
  } else if (result.is_number_float()) {
    result = std::nextafter(result.get<double>(), std::numeric_limits<double>::infinity());
  } else {
    result = 0.5;  // "inf", "-inf", "nan"
  }
  return altered.dump();
}

// The examples whose answers differ from what they say, one message each.
std::vector<std::string> Mismatches(const std::vector<Example>& examples) {
  std::string requests;
  for (const Example& e : examples) requests += e.request + "\n";
  const std::vector<std::string> answers = RunLines(test::ShellCommand(kZqt, {"batch"}), requests);
  std::vector<std::string> mismatches;
  if (answers.size() != examples.size()) {
    mismatches.push_back(std::to_string(answers.size()) + " answers to " + std::to_string(examples.size()) +
                         " requests");
    return mismatches;
  }
  for (size_t i = 0; i < examples.size(); ++i) {
    const json expected = json::parse(examples[i].answer, nullptr, false);
    const json actual = json::parse(answers[i], nullptr, false);
    if (expected.is_discarded() || expected != actual) {
      mismatches.push_back("line " + std::to_string(examples[i].line) + ": " + examples[i].request + "\n  says  " +
                           examples[i].answer + "\n  gives " + answers[i]);
    }
  }
  return mismatches;
}

TEST(MethodReference, DocumentsExactlyTheRegisteredDeclarations) {
  const Reference r = ReadReferenceFile();
  const std::vector<std::string> registered = RunLines(test::ShellCommand(kZqt, {"list"}), "");
  ASSERT_FALSE(registered.empty());
  std::multiset<std::string> documented(r.declarations.begin(), r.declarations.end());
  for (const std::string& d : registered) {
    EXPECT_EQ(documented.count(d), 1u) << "documented " << documented.count(d) << " times: " << d;
  }
  const std::set<std::string> known(registered.begin(), registered.end());
  for (const std::string& d : r.declarations) EXPECT_TRUE(known.count(d)) << "not registered: " << d;
}

// Every declaration has an example of its own: one under its heading that
// calls its method.
TEST(MethodReference, EveryDeclarationHasAnExample) {
  const Reference r = ReadReferenceFile();
  std::vector<int> examplesOf(r.declarations.size(), 0);
  for (const Example& e : r.examples) {
    if (e.declaration < 0) continue;
    if (MethodOfRequest(e.request) == MethodOfDeclaration(r.declarations[e.declaration])) {
      ++examplesOf[e.declaration];
    }
  }
  for (size_t i = 0; i < r.declarations.size(); ++i) {
    EXPECT_GT(examplesOf[i], 0) << "no example calls " << r.declarations[i];
  }
}

TEST(MethodReference, EveryExampleAnswersAsWritten) {
  const Reference r = ReadReferenceFile();
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  ASSERT_GT(r.examples.size(), r.declarations.size() / 2);
  // An example documents a call that was carried out and left nothing behind.
  for (const Example& e : r.examples) {
    const json answer = json::parse(e.answer, nullptr, false);
    EXPECT_TRUE(answer.is_object() && !answer.contains("error") && answer.value("leaked", -1) == 0)
        << "line " << e.line << ": " << e.answer;
  }
  for (const std::string& m : Mismatches(r.examples)) ADD_FAILURE() << m;
}

// The check is not vacuous: an example whose expected answer is altered, in
// its result or in its tag, is reported.
TEST(MethodReference, AChangedExpectedAnswerIsReported) {
  const Reference r = ReadReferenceFile();
  ASSERT_FALSE(r.examples.empty());
  for (const Example& e : r.examples) {
    json answer = json::parse(e.answer, nullptr, false);
    if (answer.is_discarded() || !answer["result"].is_object()) continue;
    for (const char* field : {"hex", "enc"}) {
      json altered = answer;
      altered["result"][field] = std::string(altered["result"][field]) + "0";
      Example changed = e;
      changed.answer = altered.dump();
      EXPECT_EQ(Mismatches({changed}).size(), 1u) << field << " altered in line " << e.line;
    }
    return;
  }
  FAIL() << "no example with a string result";
}

// Every example is checked: with each expected answer altered slightly (one
// byte more, the next double, the other boolean), each one is reported.
TEST(MethodReference, EveryChangedAnswerIsReported) {
  const Reference r = ReadReferenceFile();
  ASSERT_FALSE(r.examples.empty());
  std::vector<Example> changed = r.examples;
  for (Example& e : changed) e.answer = AlteredAnswer(e.answer);
  EXPECT_EQ(Mismatches(changed).size(), changed.size());
}

// The protocol's own examples, errors among them, answer as written too.
TEST(BatchProtocol, EveryExampleAnswersAsWritten) {
  const Reference r = ReadReferenceFile(ZQT_SOURCE_DIR "/docs/batch-protocol.md");
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  ASSERT_FALSE(r.examples.empty());
  for (const std::string& m : Mismatches(r.examples)) ADD_FAILURE() << m;
}

TEST(MethodReference, ReaderFindsHeadingsAndExamplePairs) {
  std::istringstream text(
      "#### `A(s as string) as string`\n"
      "prose\n```zqt\n> {\"method\": \"A\"}\n< {\"result\": null}\n```\n"
      "```zqt\n> {\"method\": \"B\"}\n```\n");
  const Reference r = ReadReference(text);
  EXPECT_EQ(r.declarations, std::vector<std::string>{"A(s as string) as string"});
  ASSERT_EQ(r.examples.size(), 1u);
  EXPECT_EQ(r.examples[0].line, 4);
  EXPECT_EQ(r.examples[0].declaration, 0);
  EXPECT_EQ(MethodOfRequest(r.examples[0].request), MethodOfDeclaration(r.declarations[0]));
  EXPECT_EQ(r.problems.size(), 1u) << "a request without an answer";
}

}  // namespace
