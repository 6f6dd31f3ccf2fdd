// The host's binary records, field by field, on every target the build
// knows: on the 32-bit x86 target every field is a 32-bit word (a method
// definition is 16 bytes, a string-data record 20); x86-64 and aarch64 keep
// the same order with 8-byte pointers. The build's configured processor and
// pointer size are checked too, so that the 32-bit build is known to run
// 32-bit code and the aarch64 build ARM code.
#include "host/host_abi.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <regex>
#include <string>

namespace {

// The processor this file is compiled for, by the compiler's own macros.
#if defined(__x86_64__)
constexpr const char* kTarget = "x86-64";
#elif defined(__i386__)
constexpr const char* kTarget = "i386";
#elif defined(__aarch64__)
constexpr const char* kTarget = "aarch64";
#else
constexpr const char* kTarget = "unknown";
#endif

// Each record as its size followed by the offset of each field, in order.
struct RecordLayout {
  const char* target;
  // CMAKE_SYSTEM_PROCESSOR of a build for it: uname's name natively,
  // the toolchain file's in a cross build.
  const char* processorPattern;
  size_t pointerBytes;
  std::array<size_t, 5> methodDefinition;  // function, setter, declaration, flags
  std::array<size_t, 6> stringData;        // data, length, encoding, reserved1, reserved2
  std::array<size_t, 5> stringStruct;      // referenceCount, encoding, byteLength, bytes
};

constexpr RecordLayout kLayouts[] = {
    {"i386", "i[3-6]86", 4, {16, 0, 4, 8, 12}, {20, 0, 4, 8, 12, 16}, {16, 0, 4, 8, 12}},
    {"x86-64", "x86_64|AMD64|amd64", 8, {32, 0, 8, 16, 24}, {24, 0, 8, 12, 16, 20}, {24, 0, 4, 8, 16}},
    {"aarch64", "aarch64|arm64|ARM64", 8, {32, 0, 8, 16, 24}, {24, 0, 8, 12, 16, 20}, {24, 0, 4, 8, 16}},
};

const RecordLayout* LayoutOfThisTarget() {
  for (const RecordLayout& l : kLayouts) {
    if (std::strcmp(l.target, kTarget) == 0) return &l;
  }
  return nullptr;
}

TEST(HostRecords, KeepTheHostsLayoutOnThisTarget) {
  const RecordLayout* layout = LayoutOfThisTarget();
  ASSERT_NE(layout, nullptr) << "no layout known for the target " << kTarget;

  using Method = REALmethodDefinition;
  using Data = REALstringData;
  using String = REALstringStruct;
  EXPECT_EQ((std::array<size_t, 5>{sizeof(Method), offsetof(Method, function), offsetof(Method, setter),
                                   offsetof(Method, declaration), offsetof(Method, flags)}),
            layout->methodDefinition);
  EXPECT_EQ((std::array<size_t, 6>{sizeof(Data), offsetof(Data, data), offsetof(Data, length), offsetof(Data, encoding),
                                   offsetof(Data, reserved1), offsetof(Data, reserved2)}),
            layout->stringData);
  EXPECT_EQ((std::array<size_t, 5>{sizeof(String), offsetof(String, referenceCount), offsetof(String, encoding),
                                   offsetof(String, byteLength), offsetof(String, bytes)}),
            layout->stringStruct);
}

TEST(HostRecords, AreBuiltForTheProcessorAndPointerSizeTheBuildWasConfiguredFor) {
  // ZQT_POINTER_BYTES is CMake's CMAKE_SIZEOF_VOID_P: 4 in the 32-bit build;
  // ZQT_SYSTEM_PROCESSOR is CMAKE_SYSTEM_PROCESSOR: i686, x86_64, aarch64.
  const RecordLayout* layout = LayoutOfThisTarget();
  ASSERT_NE(layout, nullptr) << "no layout known for the target " << kTarget;
  EXPECT_TRUE(std::regex_match(std::string(ZQT_SYSTEM_PROCESSOR), std::regex(layout->processorPattern)))
      << "configured for " << ZQT_SYSTEM_PROCESSOR << ", compiled for " << kTarget;
  EXPECT_EQ(sizeof(void*), size_t{ZQT_POINTER_BYTES});
  EXPECT_EQ(layout->pointerBytes, sizeof(void*));
  EXPECT_EQ(sizeof(size_t), sizeof(void*));
  EXPECT_EQ(sizeof(REALmethodDefinition), 4 * sizeof(void*));
}

}  // namespace
