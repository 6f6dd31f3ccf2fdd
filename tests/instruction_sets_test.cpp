// The instruction sets: their names, the choice that ZQT_ISA caps (made
// again here under each value, as the process makes it once), its one-line
// description, and the sets that the tests run.
#include "platform/instruction_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/isa_paths.h"

namespace {

using instruction_sets::Isa;
using instruction_sets::IsaChoice;
using instruction_sets::Why;

TEST(InstructionSets, ParseIsaReadsEveryNameInAnyCaseAndNothingElse) {
  for (Isa isa : instruction_sets::kAllIsas) {
    Isa parsed = Isa::kScalar;
    std::string name = instruction_sets::NameOf(isa);
    ASSERT_TRUE(instruction_sets::ParseIsa(name.c_str(), &parsed)) << name;
    EXPECT_EQ(parsed, isa);
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    ASSERT_TRUE(instruction_sets::ParseIsa(name.c_str(), &parsed)) << name;
    EXPECT_EQ(parsed, isa);
  }
  for (const char* other : {"", "altivec", "avx", "avx22", "sse", " scalar", "scalar ", "ssse3\n", "AVX-2", "neon64"}) {
    Isa parsed = Isa::kAVX2;
    EXPECT_FALSE(instruction_sets::ParseIsa(other, &parsed)) << other;
  }
}

// Sets ZQT_ISA (or removes it) for the life of the object; the test's own
// value is put back after.
class IsaEnvironment {
 public:
  explicit IsaEnvironment(const char* value) {
    if (const char* old = std::getenv("ZQT_ISA")) old_ = old;
    if (value) setenv("ZQT_ISA", value, 1);
    else unsetenv("ZQT_ISA");
  }
  ~IsaEnvironment() {
    if (old_) setenv("ZQT_ISA", old_->c_str(), 1);
    else unsetenv("ZQT_ISA");
  }

 private:
  std::optional<std::string> old_;
};

IsaChoice ChooseWith(const char* value) {
  IsaEnvironment environment(value);
  return instruction_sets::detail::Choose();
}

std::string Describe(const IsaChoice& choice) {
  char text[160];
  instruction_sets::DescribeChoice(choice, text, sizeof text);
  return text;
}

TEST(InstructionSets, ZqtIsaCapsTheChoiceAndIsIgnoredWhenUnknownOrUnsupported) {
  const Isa widest = ChooseWith(nullptr).widest;
  EXPECT_TRUE(instruction_sets::Supports(widest));
  for (const char* none : {static_cast<const char*>(nullptr), ""}) {
    const IsaChoice c = ChooseWith(none);
    EXPECT_EQ(c.isa, widest);
    EXPECT_EQ(c.why, Why::kWidest);
    EXPECT_EQ(Describe(c), std::string(instruction_sets::NameOf(widest)) + " (the widest this processor supports)");
  }
  for (Isa isa : instruction_sets::kAllIsas) {
    const std::string name = instruction_sets::NameOf(isa);
    const IsaChoice c = ChooseWith(name.c_str());
    if (instruction_sets::Supports(isa)) {
      EXPECT_EQ(c.isa, isa) << name;
      EXPECT_EQ(c.why, Why::kCapped) << name;
      EXPECT_EQ(Describe(c), name + " (ZQT_ISA=" + name + ")");
    } else {
      // A set that this processor lacks would stop the process at its first
      // wide instruction: the widest supported one serves.
      EXPECT_EQ(c.isa, widest) << name;
      EXPECT_EQ(c.why, Why::kUnsupported) << name;
      EXPECT_EQ(Describe(c), std::string(instruction_sets::NameOf(widest)) + " (ZQT_ISA=" + name +
                                 " is not supported here; ignored)");
    }
    EXPECT_EQ(c.widest, widest);
  }
  const IsaChoice unknown = ChooseWith("altivec");
  EXPECT_EQ(unknown.isa, widest);
  EXPECT_EQ(unknown.why, Why::kUnknownName);
  EXPECT_EQ(Describe(unknown),
            std::string(instruction_sets::NameOf(widest)) + " (ZQT_ISA=altivec is no known set; ignored)");
}

TEST(InstructionSets, TheProcessRunsTheSetThatItsZqtIsaAsksFor) {
  // The process chose when it was loaded, from the environment it started
  // with, which is still this test's.
  const IsaChoice now = instruction_sets::detail::Choose();
  EXPECT_EQ(instruction_sets::BestIsa(), now.isa);
  EXPECT_EQ(instruction_sets::Choice().why, now.why);
  EXPECT_TRUE(instruction_sets::Supports(instruction_sets::BestIsa()));
  const char* asked = std::getenv("ZQT_ISA");
  if (asked && std::string(asked) == "scalar") {
    EXPECT_EQ(instruction_sets::BestIsa(), Isa::kScalar);
  }
  char text[160];
  instruction_sets::DescribeChoice(text, sizeof text);
  RecordProperty("instruction_set", text);
}

TEST(InstructionSets, OnlyTheSetsOfThisArchitectureAreSupported) {
  // NEON is aarch64's baseline: always there, and its widest set. Which x86
  // sets serve depends on the processor.
#if defined(ZQT_NEON)
  EXPECT_TRUE(instruction_sets::Supports(Isa::kNEON));
  EXPECT_EQ(ChooseWith(nullptr).widest, Isa::kNEON);
  EXPECT_FALSE(instruction_sets::Supports(Isa::kSSSE3));
  EXPECT_FALSE(instruction_sets::Supports(Isa::kAVX2));
#else
  EXPECT_FALSE(instruction_sets::Supports(Isa::kNEON));
#endif
  EXPECT_TRUE(instruction_sets::Supports(Isa::kScalar));
  // A set of another architecture, asked for, is refused as unsupported.
  for (Isa isa : instruction_sets::kAllIsas) {
    if (instruction_sets::BuiltFor(isa)) continue;
    const IsaChoice c = ChooseWith(instruction_sets::NameOf(isa));
    EXPECT_EQ(c.why, Why::kUnsupported) << instruction_sets::NameOf(isa);
    EXPECT_EQ(c.isa, c.widest);
  }
}

TEST(InstructionSets, AWideSetServesOnlyWhereTheSystemSavesItsRegisters) {
  // A processor with every AVX-512 instruction, under systems that save more
  // or less of its state (XCR0), and processors with fewer instructions.
  using instruction_sets::detail::X86Features;
  const X86Features all{true, true, true, true, true, true, true, 0};
  const struct {
    X86Features features;
    unsigned long long saved;
    Isa widest;
  } cases[] = {
      {all, 0xE7, Isa::kAVX512},
      {all, 0x2E7, Isa::kAVX512},  // more state saved (protection keys) changes nothing
      {all, 0x67, Isa::kAVX2},     // ZMM16-31 not saved
      {all, 0xA7, Isa::kAVX2},     // the upper halves of ZMM0-15 not saved
      {all, 0xC7, Isa::kAVX2},     // the mask registers not saved
      {all, 0x07, Isa::kAVX2},     // the AVX state only
      {all, 0xE3, Isa::kSSSE3},    // no upper halves of the AVX registers: neither wide set
      {all, 0x03, Isa::kSSSE3},
      {all, 0, Isa::kSSSE3},                                                // the system says nothing (no OSXSAVE)
      {{true, true, true, true, true, true, false, 0}, 0xE7, Isa::kAVX2},   // no VBMI2
      {{true, true, true, true, false, true, true, 0}, 0xE7, Isa::kAVX2},   // no BW
      {{true, true, false, true, true, true, true, 0}, 0xE7, Isa::kSSSE3},  // no POPCNT
      {{true, false, true, false, false, false, false, 0}, 0xE7, Isa::kSSSE3},
      {{false, false, false, false, false, false, false, 0}, 0xE7, Isa::kScalar},
  };
  for (const auto& c : cases) {
    X86Features f = c.features;
    f.savedState = c.saved;
    EXPECT_EQ(instruction_sets::detail::WidestX86(f), c.widest) << std::hex << c.saved;
  }
}

TEST(InstructionSets, DescribeChoiceCutsALongTextAtTheSizeGiven) {
  const IsaChoice c{Isa::kScalar, Isa::kScalar, Why::kUnknownName, "a-very-long-name"};
  char text[8];
  instruction_sets::DescribeChoice(c, text, sizeof text);
  EXPECT_EQ(std::string(text), "scalar ");
  char one[1] = {'x'};
  instruction_sets::DescribeChoice(c, one, sizeof one);
  EXPECT_EQ(one[0], '\0');
}

TEST(InstructionSets, TheTestsRunEverySupportedSetWithTheScalarOneFirst) {
  const std::vector<Isa> isas = test::SupportedIsas();
  ASSERT_FALSE(isas.empty());
  EXPECT_EQ(isas.front(), Isa::kScalar);
  for (Isa isa : instruction_sets::kAllIsas) {
    const bool listed = std::find(isas.begin(), isas.end(), isa) != isas.end();
    EXPECT_EQ(listed, instruction_sets::Supports(isa)) << instruction_sets::NameOf(isa);
  }
  std::vector<Isa> visited;
  test::ForEachSupportedIsa([&](Isa isa) { visited.push_back(isa); });
  EXPECT_EQ(visited, isas);
}

}  // namespace
