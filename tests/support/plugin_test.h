// Test support: owned host strings, results that print as hex with their tag,
// and a fixture that starts the plug-in in the runtime and checks, after each
// test, that nothing the plug-in obtained during the test is still alive.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_abi.h"
#include "platform/memory_blocks.h"
#include "runtime/runtime.h"

namespace test {

// Bytes from hexadecimal digits ("C3A9" or "c3 a9"); blanks are skipped.
std::string FromHex(std::string_view hex);
// Upper-case hexadecimal digits of the bytes, two per byte, no blanks.
std::string ToHex(std::string_view bytes);

// A host string made by test code; released when it goes out of scope.
class HostString {
 public:
  HostString() = default;  // nil
  HostString(std::string_view bytes, uint32_t encoding);
  // `utf8` encoded into `encoding` (UTF-16 and UTF-32 in host byte order).
  static HostString Text(std::string_view utf8, uint32_t encoding = EncodingUTF8);
  // Text as UTF-16 units in host byte order, exactly as given.
  static HostString Units16(std::u16string_view units);
  // Takes over the one reference to `s` (a string the runtime handed out).
  static HostString Adopt(REALstring s);
  ~HostString();
  HostString(HostString&& other) noexcept;
  HostString& operator=(HostString&& other) noexcept;
  HostString(const HostString&) = delete;
  HostString& operator=(const HostString&) = delete;

  REALstring get() const { return s_; }
  operator REALstring() const { return s_; }
  // Gives the reference up to the caller and holds nil.
  REALstring release();

 private:
  REALstring s_ = nullptr;
};

// A string result taken over from the plug-in: its bytes and tag, or nil.
struct Result {
  bool nil = true;
  std::string bytes;
  uint32_t encoding = 0;

  static Result Nil() { return {}; }
  static Result Of(std::string_view bytes, uint32_t encoding) { return {false, std::string(bytes), encoding}; }
  static Result Utf8(std::string_view bytes) { return Of(bytes, EncodingUTF8); }
  static Result Ascii(std::string_view bytes) { return Of(bytes, EncodingASCII); }
  friend bool operator==(const Result&, const Result&) = default;
};
void PrintTo(const Result& r, std::ostream* os);

// Takes over a result: records its bytes and tag and releases it.
Result Take(REALstring s);

// How the plug-in reaches string contents.
enum class Road {
  kNewer,                   // host version 2012.0: string-data copies
  kNewerWithoutStringData,  // the same, without "PluginGetStringData"
  kOlder,                   // no "REALGetRBVersion": converted strings
};
std::string RoadName(const ::testing::TestParamInfo<Road>& info);
inline constexpr Road kAllRoads[] = {Road::kNewer, Road::kNewerWithoutStringData, Road::kOlder};

// Resets the runtime's controls and memory-block failures, starts an empty
// memory-block request log, then runs REALPluginMain with the runtime's
// resolver (or `resolver`, which answers for the runtime) on the given road.
void StartPlugin(Road road = Road::kNewer, REALResolver resolver = &runtime::Resolve);

// Starts the plug-in in SetUp; in TearDown, fails the test when a host string,
// object, string-data copy, memory block or work buffer made since SetUp is
// still alive, or an exception is pending that the test did not take.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The road on which SetUp starts the plug-in.
  virtual Road InitialRoad() const { return Road::kNewer; }
  // Restarts the plug-in on a road; what is alive is still measured from SetUp.
  void Start(Road road) { StartPlugin(road); }
  // What is alive now beyond the baseline: strings + objects + copies +
  // blocks + work buffers.
  int64_t Leaked() const;

 private:
  runtime::LiveCounts baseline_{};
  int64_t baselineBlocks_ = 0;
  int64_t baselineBuffers_ = 0;
};

// The same fixture, once per road.
class PluginRoadTest : public PluginTest, public ::testing::WithParamInterface<Road> {
 protected:
  Road InitialRoad() const override { return GetParam(); }
};

}  // namespace test
