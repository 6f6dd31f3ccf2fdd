// Fuzzes the text views: the first input byte picks the string's encoding tag,
// the rest are its bytes. A view over it must give the same UTF-8, ASCII and
// widened forms on every road (string-data copies from the host, copies made
// by the plug-in, converted strings), and release everything it obtained.
// The bytes read as UTF-16 units are also widened on every supported path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory_blocks.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "strings/text_views.h"
#include "tests/support/isa_paths.h"

namespace {

constexpr uint32_t kTags[] = {EncodingMacRoman, EncodingUTF16, EncodingWindowsLatin1, EncodingASCII,
                              EncodingUTF8,     EncodingUTF32, EncodingNone,          0x1234};

struct Forms {
  std::string utf8;
  std::string ascii;
  std::vector<uint32_t> wide;
  bool operator==(const Forms& o) const { return utf8 == o.utf8 && ascii == o.ascii && wide == o.wide; }
};

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "text_views_fuzz: %s\n", what);
    std::abort();
  }
}

Forms Read(REALstring s) {
  strings::rbText view(s);
  Forms f;
  f.wide.assign(view.GetWChar(), view.GetWChar() + view.LengthWChar());
  f.utf8.assign(reinterpret_cast<const char*>(view.GetUTF8()), view.LengthUTF8());
  f.ascii.assign(reinterpret_cast<const char*>(view.GetASCII()), view.LengthASCII());
  Check(view.GetUTF8()[view.LengthUTF8()] == 0, "UTF-8 form not followed by a zero byte");
  Check(view.GetWChar()[view.LengthWChar()] == 0, "widened form not followed by a zero unit");
  return f;
}

Forms ReadOnRoad(REALstring s, int road) {
  runtime::testing::ResetControls();
  if (road == 1) runtime::testing::SetUnavailable("PluginGetStringData");
  if (road == 2) runtime::testing::SetHostVersion(std::nullopt);
  REALPluginMain(&runtime::Resolve);
  const runtime::LiveCounts before = runtime::Live();
  const int64_t blocks = memory_blocks::LiveBlocks();
  Forms f = Read(s);
  Check(runtime::Live() == before && memory_blocks::LiveBlocks() == blocks, "the view left something alive");
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint16_t> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, 2 * units.size());
  const std::vector<uint32_t> plainWide(units.begin(), units.end());
  test::ForEachSupportedIsa([&](instruction_sets::Isa isa) {
    std::vector<uint32_t> wide(units.size());
    strings::WidenUnits({units.data(), units.size()}, wide.data(), isa);
    Check(wide == plainWide, "a widening path differs from the plain one");
  });

  const uint32_t tag = kTags[data[0] % (sizeof kTags / sizeof kTags[0])];
  REALstring s = runtime::NewString(std::span<const uint8_t>(data + 1, size - 1), tag);
  runtime::testing::Fingerprint before = runtime::testing::FingerprintOf(s);
  const Forms newer = ReadOnRoad(s, 0);
  Check(ReadOnRoad(s, 1) == newer, "copies made by the plug-in differ from the host's");
  Check(ReadOnRoad(s, 2) == newer, "converted strings differ from string-data copies");
  Check(before.Unchanged(), "the argument changed");
  runtime::Release(s);
  return 0;
}
