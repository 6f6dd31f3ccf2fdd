// Test support: see plugin_test.h.
#include "tests/support/plugin_test.h"

#include <cstring>
#include <stdexcept>

#include "plugin/plugin_main.h"
#include "runtime/runtime_testing.h"
#include "tests/support/test_heap.h"

namespace test {

// Converts between bytes and hex text, owns host string references, and starts and audits the
// plug-in around each test. A HostString holds one reference, which its destructor releases unless
// release() or a move has emptied it. StartPlugin sets the runtime's controls before
// REALPluginMain runs. SetUp reads the live counts only after that, so what start-up itself keeps
// alive is not charged to the test, and TearDown compares against those counts.
std::string FromHex(std::string_view hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c == ' ') continue;
    else throw std::invalid_argument("bad hex digit");
    // -1 marks the start of a pair. "C3" stores 12, then appends 12 * 16 + 3 = 195; a blank leaves
    // the stored digit untouched.
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that b >> 4 stays within 0 to 15; a negative char would index before the table.
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

HostString::HostString(std::string_view bytes, uint32_t encoding) : s_(runtime::NewString(bytes, encoding)) {}

HostString HostString::Text(std::string_view utf8, uint32_t encoding) {
  HostString h;
  h.s_ = runtime::NewStringFromText(utf8, encoding);
  if (!h.s_) throw std::invalid_argument("text cannot be encoded");
  return h;
}

HostString HostString::Units16(std::u16string_view units) {
  std::string bytes(units.size() * 2, '\0');
  std::memcpy(bytes.data(), units.data(), bytes.size());
  return HostString(bytes, EncodingUTF16);
}

HostString HostString::Adopt(REALstring s) {
  HostString h;
  // No reference is added here: the caller's own one is released by the destructor.
  h.s_ = s;
  return h;
}

REALstring HostString::release() {
  REALstring s = s_;
  s_ = nullptr;
  return s;
}

HostString::~HostString() { runtime::Release(s_); }

HostString::HostString(HostString&& other) noexcept : s_(other.s_) { other.s_ = nullptr; }

HostString& HostString::operator=(HostString&& other) noexcept {
  // Without this test a self-move would release the string and then hold nil.
  if (this != &other) {
    runtime::Release(s_);
    s_ = other.s_;
    other.s_ = nullptr;
  }
  return *this;
}

void PrintTo(const Result& r, std::ostream* os) {
  if (r.nil) {
    *os << "nil";
    return;
  }
  auto name = runtime::EncodingName(r.encoding);
  *os << "[" << ToHex(r.bytes) << "] ";
  if (name) *os << *name;
  else *os << "0x" << std::hex << r.encoding << std::dec;
  // Starts true, so an empty result also prints its text, as "".
  bool printable = true;
  for (unsigned char c : r.bytes) printable = printable && c >= 0x20 && c < 0x7F;
  if (printable) *os << " \"" << r.bytes << "\"";
}

Result Take(REALstring s) {
  if (!s) return Result::Nil();
  // Bytes and tag are copied before the release, after which s may be gone.
  Result r = Result::Of(runtime::ByteString(s), s->encoding);
  runtime::Release(s);
  return r;
}

std::string RoadName(const ::testing::TestParamInfo<Road>& info) {
  switch (info.param) {
    case Road::kNewer: return "Newer";
    case Road::kNewerWithoutStringData: return "NewerWithoutStringData";
    case Road::kOlder: return "Older";
  }
  return "Unknown";
}

void StartPlugin(Road road, REALResolver resolver) {
  // Must precede the switch, or it would undo the road chosen there; kNewer relies on it entirely.
  runtime::testing::ResetControls();
  memory_blocks::ClearFailures();
  memory_blocks::LogRequests(true);
  memory_blocks::ClearRequests();
  heap::ClearFailures();
  switch (road) {
    case Road::kNewer: break;
    case Road::kNewerWithoutStringData: runtime::testing::SetUnavailable("PluginGetStringData"); break;
    case Road::kOlder: runtime::testing::SetHostVersion(std::nullopt); break;
  }
  REALPluginMain(resolver);
}

void PluginTest::SetUp() {
  StartPlugin(InitialRoad());
  baseline_ = runtime::Live();
  baselineBlocks_ = memory_blocks::LiveBlocks();
  baselineBuffers_ = heap::Live();
}

int64_t PluginTest::Leaked() const {
  runtime::LiveCounts now = runtime::Live();
  // The differences are signed, so a drop in one kind can hide a leak in another; TearDown
  // compares each kind separately.
  return (now.total() - baseline_.total()) + (memory_blocks::LiveBlocks() - baselineBlocks_) +
         (heap::Live() - baselineBuffers_);
}

void PluginTest::TearDown() {
  if (runtime::HasException()) {
    auto e = runtime::TakeException();
    // Not fatal, so the leak checks below still run.
    ADD_FAILURE() << "exception left pending: " << e->className;
  }
  memory_blocks::ClearFailures();
  heap::ClearFailures();
  runtime::LiveCounts now = runtime::Live();
  EXPECT_EQ(now.strings, baseline_.strings) << "host strings left alive";
  EXPECT_EQ(now.objects, baseline_.objects) << "host objects left alive";
  EXPECT_EQ(now.stringData, baseline_.stringData) << "string-data copies left alive";
  EXPECT_EQ(memory_blocks::LiveBlocks(), baselineBlocks_) << "memory blocks left alive";
  EXPECT_EQ(heap::Live(), baselineBuffers_) << "work buffers left alive";
}

}  // namespace test
