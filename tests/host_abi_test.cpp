// The host's binary records, field by field: on the 32-bit target every field
// is a 32-bit word (a method definition is 16 bytes, a string-data record 20),
// and a 64-bit build keeps the same order with 8-byte pointers. The build's
// configured pointer size is checked too, so that the 32-bit build is known to
// run 32-bit code.
#include "host/host_abi.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

namespace {

// Each record as its size followed by the offset of each field, in order.
struct RecordLayout {
  size_t pointerBytes;
  std::array<size_t, 5> methodDefinition;   // function, setter, declaration, flags
  std::array<size_t, 6> stringData;         // data, length, encoding, reserved1, reserved2
  std::array<size_t, 5> stringStruct;       // referenceCount, encoding, byteLength, bytes
};

constexpr RecordLayout kLayouts[] = {
    {4, {16, 0, 4, 8, 12}, {20, 0, 4, 8, 12, 16}, {16, 0, 4, 8, 12}},
    {8, {32, 0, 8, 16, 24}, {24, 0, 8, 12, 16, 20}, {24, 0, 4, 8, 16}},
};

TEST(HostRecords, KeepTheHostsLayoutForThePointerSize) {
  const RecordLayout* layout = nullptr;
  for (const RecordLayout& l : kLayouts) {
    if (l.pointerBytes == sizeof(void*)) layout = &l;
  }
  ASSERT_NE(layout, nullptr) << sizeof(void*) << "-byte pointers";

  using Method = REALmethodDefinition;
  using Data = REALstringData;
  using String = REALstringStruct;
  EXPECT_EQ((std::array<size_t, 5>{sizeof(Method), offsetof(Method, function), offsetof(Method, setter),
                                   offsetof(Method, declaration), offsetof(Method, flags)}),
            layout->methodDefinition);
  EXPECT_EQ((std::array<size_t, 6>{sizeof(Data), offsetof(Data, data), offsetof(Data, length),
                                   offsetof(Data, encoding), offsetof(Data, reserved1),
                                   offsetof(Data, reserved2)}),
            layout->stringData);
  EXPECT_EQ((std::array<size_t, 5>{sizeof(String), offsetof(String, referenceCount),
                                   offsetof(String, encoding), offsetof(String, byteLength),
                                   offsetof(String, bytes)}),
            layout->stringStruct);
}

TEST(HostRecords, AreBuiltForThePointerSizeTheBuildWasConfiguredFor) {
  // ZQT_POINTER_BYTES is CMake's CMAKE_SIZEOF_VOID_P: 4 in the 32-bit build.
  EXPECT_EQ(sizeof(void*), size_t{ZQT_POINTER_BYTES});
  EXPECT_EQ(sizeof(size_t), sizeof(void*));
  EXPECT_EQ(sizeof(REALmethodDefinition), 4 * sizeof(void*));
}

}  // namespace
