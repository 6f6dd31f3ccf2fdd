// The indexes derived from escapecodes at compile time: a two-level index from
// a UTF-16 unit to its record (one 256-entry page per high byte that the table
// uses), and the records sorted by a packed form of their names.
#include "encodings/kernels/html_entity_table.h"

#include <algorithm>

namespace {

// ---- Table checks ----------------------------------------------------------------------

constexpr size_t NameLength(const char* name) {
  size_t n = 0;
  while (name[n] != '\0') ++n;
  return n;
}

constexpr bool TableIsWellFormed() {
  for (size_t i = 0; i < kEntityCount; ++i) {
    const EntityRecord& r = escapecodes[i];
    if (r.code == 0 || r.name == nullptr) return false;
    // Strictly ascending codes: no code occurs twice.
    if (i > 0 && escapecodes[i - 1].code >= r.code) return false;
    const size_t n = NameLength(r.name);
    if (n < 2 || n > kLongestEntityName) return false;
    for (size_t j = 0; j < n; ++j) {
      const char c = r.name[j];
      const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!alnum) return false;
    }
  }
  return escapecodes[kEntityCount].code == 0 && escapecodes[kEntityCount].name == nullptr;
}
static_assert(TableIsWellFormed(), "escapecodes: codes ascending and unique, names of 2 to 8 letters or digits");
static_assert(kEntityCount == 253, "the 252 HTML 4.01 entities and \"apos\"");

// ---- Index by unit ---------------------------------------------------------------------

constexpr size_t CountUsedPages() {
  std::array<bool, 256> used{};
  size_t n = 0;
  for (size_t i = 0; i < kEntityCount; ++i) {
    const size_t high = escapecodes[i].code >> 8;
    if (!used[high]) {
      used[high] = true;
      ++n;
    }
  }
  return n;
}

// Page 0 is shared by every high byte without entities.
constexpr size_t kPageCount = CountUsedPages() + 1;

// slot values: record index + 1; 0 means no entity. 253 records fit a byte.
static_assert(kEntityCount < 255, "record index + 1 must fit a byte");

struct UnitIndex {
  std::array<uint8_t, 256> page{};
  std::array<std::array<uint8_t, 256>, kPageCount> slot{};
};

constexpr UnitIndex BuildUnitIndex() {
  UnitIndex index{};
  size_t nextPage = 1;
  for (size_t i = 0; i < kEntityCount; ++i) {
    const size_t high = escapecodes[i].code >> 8;
    const size_t low = escapecodes[i].code & 0xFF;
    if (index.page[high] == 0) index.page[high] = static_cast<uint8_t>(nextPage++);
    index.slot[index.page[high]][low] = static_cast<uint8_t>(i + 1);
  }
  return index;
}

constexpr UnitIndex kUnitIndex = BuildUnitIndex();

constexpr bool UnitIndexFindsEveryRecord() {
  for (size_t i = 0; i < kEntityCount; ++i) {
    const uint16_t c = escapecodes[i].code;
    if (kUnitIndex.slot[kUnitIndex.page[c >> 8]][c & 0xFF] != i + 1) return false;
  }
  for (size_t low = 0; low < 256; ++low) {
    if (kUnitIndex.slot[0][low] != 0) return false;
  }
  return true;
}
static_assert(UnitIndexFindsEveryRecord(), "every record reachable by its code; page 0 empty");

// The length of every name, so that writing a reference needs no strlen.
constexpr std::array<uint8_t, kEntityCount> NameLengths() {
  std::array<uint8_t, kEntityCount> lengths{};
  for (size_t i = 0; i < kEntityCount; ++i) lengths[i] = static_cast<uint8_t>(NameLength(escapecodes[i].name));
  return lengths;
}
constexpr std::array<uint8_t, kEntityCount> kNameLengths = NameLengths();

// Every record's reference as the encoder writes it.
constexpr std::array<EntityReference, kEntityCount> References() {
  std::array<EntityReference, kEntityCount> references{};
  for (size_t i = 0; i < kEntityCount; ++i) {
    EntityReference& r = references[i];
    size_t n = 0;
    r.units[n++] = '&';
    for (const char* c = escapecodes[i].name; *c != '\0'; ++c) r.units[n++] = static_cast<unsigned char>(*c);
    r.units[n++] = ';';
    r.length = static_cast<uint8_t>(n);
  }
  return references;
}
constexpr std::array<EntityReference, kEntityCount> kReferences = References();
static_assert(kReferences[1].length == 5 && kReferences[1].units[1] == 'a' && kReferences[1].units[4] == ';' &&
                  kReferences[1].units[5] == 0,
              "\"amp\" as &amp; and zeros after it");

// ---- Index by name ---------------------------------------------------------------------

// A name packed as base-128 digits, first character most significant. Names
// hold characters 1 to 127 only, so no digit is 0 and distinct names of up to
// 8 characters give distinct keys below 2^56.
constexpr uint64_t kNoKey = ~uint64_t{0};

constexpr uint64_t PackName(const char* name) {
  uint64_t key = 0;
  for (size_t i = 0; name[i] != '\0'; ++i) key = key * 128 + static_cast<unsigned char>(name[i]);
  return key;
}

struct NameEntry {
  uint64_t key;
  uint16_t code;
};

constexpr std::array<NameEntry, kEntityCount> BuildNameIndex() {
  std::array<NameEntry, kEntityCount> index{};
  for (size_t i = 0; i < kEntityCount; ++i) {
    const NameEntry e{PackName(escapecodes[i].name), escapecodes[i].code};
    size_t j = i;
    for (; j > 0 && index[j - 1].key > e.key; --j) index[j] = index[j - 1];
    index[j] = e;
  }
  return index;
}

constexpr std::array<NameEntry, kEntityCount> kNameIndex = BuildNameIndex();

constexpr bool NameIndexIsStrictlyAscending() {
  for (size_t i = 1; i < kEntityCount; ++i) {
    if (kNameIndex[i - 1].key >= kNameIndex[i].key) return false;
  }
  return true;
}
static_assert(NameIndexIsStrictlyAscending(), "no name occurs twice");

// The key of `length` units, or kNoKey when they cannot be a name (too long,
// empty, or a unit outside 1 to 127).
uint64_t PackUnits(const uint16_t* body, size_t length) {
  if (length == 0 || length > kLongestEntityName) return kNoKey;
  uint64_t key = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint16_t u = body[i];
    if (u == 0 || u > 127) return kNoKey;
    key = key * 128 + u;
  }
  return key;
}

}  // namespace

const char* EntityNameForUnit(uint16_t unit) { return EntityNameAndLengthForUnit(unit).name; }

EntityName EntityNameAndLengthForUnit(uint16_t unit) {
  const uint8_t slot = kUnitIndex.slot[kUnitIndex.page[unit >> 8]][unit & 0xFF];
  if (slot == 0) return {nullptr, 0};
  return {escapecodes[slot - 1].name, kNameLengths[slot - 1]};
}

const EntityReference* EntityReferenceForUnit(uint16_t unit) {
  const uint8_t slot = kUnitIndex.slot[kUnitIndex.page[unit >> 8]][unit & 0xFF];
  return slot == 0 ? nullptr : &kReferences[slot - 1];
}

int32_t EntityCodeForName(const uint16_t* body, size_t length) {
  const uint64_t key = PackUnits(body, length);
  if (key == kNoKey) return -1;
  const auto it = std::lower_bound(kNameIndex.begin(), kNameIndex.end(), key,
                                   [](const NameEntry& e, uint64_t k) { return e.key < k; });
  if (it == kNameIndex.end() || it->key != key) return -1;
  return it->code;
}
