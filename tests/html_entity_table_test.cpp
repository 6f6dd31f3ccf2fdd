// The entity table against an independent list of the HTML 4.01 entities
// (tests/data/html401_entities.txt, made from Python's standard library), and
// the fast lookups against the linear searches for every unit and every name.
#include "encodings/kernels/html_entity_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/reference/html_entities.h"

namespace {

std::map<std::string, int> ReadReferenceList() {
  // The path starts from this source file, so the working directory does not matter, but the
  // source tree must be present when the test runs.
  const auto path = std::filesystem::path(__FILE__).parent_path() / "data" / "html401_entities.txt";
  std::ifstream in(path);
  // EXPECT is used throughout because googletest's ASSERT macros need a function that returns
  // void.
  EXPECT_TRUE(in) << "cannot read " << path;
  std::map<std::string, int> entities;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    int code = -1;
    fields >> name >> code;
    EXPECT_TRUE(fields && !name.empty()) << "bad line: " << line;
    // emplace keeps the first entry of a repeated name, so without this check a second one would
    // vanish silently.
    EXPECT_TRUE(entities.emplace(name, code).second) << "name twice: " << name;
  }
  return entities;
}

std::u16string Units(const char* ascii) {
  std::u16string units;
  // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended into a
  // different unit.
  for (const char* p = ascii; *p; ++p) units.push_back(static_cast<unsigned char>(*p));
  return units;
}

// The body is passed with its length and no reliance on a terminator; a negative result means that
// no entity has the name.
int32_t CodeForName(const std::u16string& body) {
  return EntityCodeForName(reinterpret_cast<const uint16_t*>(body.data()), body.size());
}
int32_t CodeForNameLinear(const std::u16string& body) {
  return reference::EntityCodeForName(reinterpret_cast<const uint16_t*>(body.data()), body.size());
}

TEST(EntityTable, HoldsTheHtml401EntitiesAndAposExactly) {
  std::map<std::string, int> expected = ReadReferenceList();
  ASSERT_EQ(expected.size(), 252u);
  // apos is not among the 252 entities of HTML 4.01, so it is added by hand to make 253.
  expected.emplace("apos", 39);

  std::map<std::string, int> actual;
  for (size_t i = 0; i < kEntityCount; ++i) actual.emplace(escapecodes[i].name, escapecodes[i].code);
  EXPECT_EQ(actual, expected);
  // One record follows the last entity, with code 0 and a null name, to mark the end.
  EXPECT_EQ(escapecodes[kEntityCount].code, 0);
  EXPECT_EQ(escapecodes[kEntityCount].name, nullptr);
}

TEST(EntityTable, RunsFromQuotToDiamsWithEightNamesLongerThanSix) {
  EXPECT_STREQ(escapecodes.front().name, "quot");
  EXPECT_STREQ(escapecodes[kEntityCount - 1].name, "diams");
  std::set<std::string> longNames;
  for (size_t i = 0; i < kEntityCount; ++i) {
    if (std::strlen(escapecodes[i].name) > 6) longNames.insert(escapecodes[i].name);
  }
  // These eight are the names the encoder writes but the decoder, limited to bodies of six units,
  // leaves as text.
  EXPECT_EQ(longNames, (std::set<std::string>{"Epsilon", "Omicron", "Upsilon", "epsilon", "omicron", "upsilon",
                                              "alefsym", "thetasym"}));
}

TEST(EntityNameForUnit, AgreesWithTheLinearSearchForEveryUnit) {
  int named = 0;
  // The counter is wider than a unit; a 16-bit one would wrap to 0 after 0xFFFF and the loop would
  // never end.
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    const char* fast = EntityNameForUnit(static_cast<uint16_t>(u));
    const char* linear = reference::EntityNameForUnit(static_cast<uint16_t>(u));
    // On const char* this compares pointers, so both searches must return the very same string,
    // not merely equal text.
    ASSERT_EQ(fast, linear) << "unit " << u;
    named += fast != nullptr;
  }
  EXPECT_EQ(named, 253);
}

TEST(EntityCodeForName, AgreesWithTheLinearSearchForNamesAndNearMisses) {
  // Some variants made below are names themselves, as Alpha flips to alpha and sup1 shortens to
  // sup, so the expected answer comes from the linear search and not from assuming a miss.
  std::vector<std::u16string> bodies = {u"", u"a", u"AMP", u"Amp", u"amps", u"am", u"#38", u"x"};
  for (size_t i = 0; i < kEntityCount; ++i) {
    const std::u16string name = Units(escapecodes[i].name);
    bodies.push_back(name);
    bodies.push_back(name.substr(0, name.size() - 1));
    bodies.push_back(name + u"s");
    bodies.push_back(name + u";");
    // Catches a comparison that stops at a zero unit and so ignores the body's real length.
    bodies.push_back(name + std::u16string(1, u'\0'));
    std::u16string flipped = name;
    flipped[0] ^= 0x20;  // the other case of the first letter
    bodies.push_back(flipped);
    std::u16string wide = name;
    wide.back() += 0x100;  // equal in the low byte only
    bodies.push_back(wide);
  }
  // Random bodies over the letters and digits that names use.
  std::mt19937 rng(6);
  const char kAlphabet[] = "aeilmnoprstuxAEOPTU0123456789#";
  for (int n = 0; n < 20000; ++n) {
    std::u16string body(rng() % 9, u' ');
    // The minus one leaves out the literal's closing zero. Lengths run from 0 to 8, the longest
    // name.
    for (auto& u : body) u = kAlphabet[rng() % (sizeof kAlphabet - 1)];
    bodies.push_back(body);
  }
  int found = 0;
  for (const auto& body : bodies) {
    const int32_t fast = CodeForName(body);
    ASSERT_EQ(fast, CodeForNameLinear(body)) << std::string(body.begin(), body.end());
    found += fast >= 0;
  }
  // Each of the 253 names is in the list once as it stands; variants and random bodies may add
  // further hits.
  EXPECT_GE(found, 253);
  EXPECT_EQ(CodeForName(u"Alpha"), 913);
  EXPECT_EQ(CodeForName(u"alpha"), 945);
  // The lookup itself accepts eight units; the limit of six belongs to the decoder.
  EXPECT_EQ(CodeForName(u"thetasym"), 977);
}

}  // namespace
