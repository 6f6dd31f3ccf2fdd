// Growable string builders in which a method collects its result before it
// becomes a host string: AsciiStringHandle collects bytes for a result of a
// given encoding, UnicodeStringHandle collects UTF-16 units for a UTF-8
// result. Both keep their data in a relocatable memory block, grow 4096 bytes
// beyond what an append needs, and lose their whole output when growth fails.
// Order: one initialiser, any appends, one Finish, which releases the block (as
// going out of scope unfinished does).
#pragma once

#include <cstdint>

#include "host/host_abi.h"
#include "strings/growable_block.h"
#include "strings/span.h"

// The tests' probe, which sets a builder's length directly.
template <typename>
struct BuilderProbe;

namespace strings {

class AsciiStringHandle {
 public:
  AsciiStringHandle() = default;
  AsciiStringHandle(const AsciiStringHandle&) = delete;
  AsciiStringHandle& operator=(const AsciiStringHandle&) = delete;

  // Sets the result tag to EncodingUTF8, then gives the builder a block of
  // `capacity` bytes; false (and no block) when capacity is negative or the
  // block cannot be had.
  bool InitUTF8(int32_t capacity);

  // Appends the bytes; nothing for an empty span. Needs used + n + 4 bytes of
  // room, and when growing asks for used + n + 4100.
  void AddBinary(ByteSpan bytes);
  // Appends one byte: needs used + 5, asks for used + 4101.
  void Add(unsigned char c) {
    const int64_t need = int64_t{used_} + 1 + kReserve;
    if (!block_.Reserve(need, need + kGrowthSlack)) {
      used_ = 0;
      return;
    }
    block_.data()[used_++] = c;
  }
  // Appends the bytes of a zero-terminated text; null appends nothing.
  void AddString(const char* text);
  // Appends the bytes one by one, exactly as that many Add calls would: the
  // same room, the same growth requests at the same bytes.
  void AddEach(ByteSpan bytes);

  // The bytes as a host string tagged with the builder's encoding, or nil when
  // nothing was appended or the output was lost. Releases the block either way.
  REALstring Finish();

  bool has_block() const { return block_.has_block(); }
  Handle handle() const { return block_.handle(); }
  uint32_t used() const { return used_; }
  int32_t capacity() const { return block_.capacity(); }
  uint32_t encoding() const { return encoding_; }

 private:
  // Each growth leaves this much room beyond what the append needs, so a block
  // is resized at most once per 4096 bytes of output.
  static constexpr int64_t kGrowthSlack = 4096;
  // Room kept beyond the bytes an append writes.
  static constexpr int64_t kReserve = 4;

  template <typename>
  friend struct ::BuilderProbe;  // tests set the length directly

  GrowableBlock block_;
  uint32_t used_ = 0;      // bytes appended
  uint32_t encoding_ = 0;  // the result's tag
};

class UnicodeStringHandle {
 public:
  UnicodeStringHandle() = default;
  UnicodeStringHandle(const UnicodeStringHandle&) = delete;
  UnicodeStringHandle& operator=(const UnicodeStringHandle&) = delete;

  // Gives the builder a block of `capacity` bytes; false (and no block) when
  // capacity is negative or the block cannot be had.
  bool Init(int32_t capacity);

  // Appends one UTF-16 unit: needs 2 × count + 10 bytes, asks for 2 × count + 4106.
  void Add(uint16_t unit) {
    const int64_t need = 2 * int64_t{count_} + kUnitReserve;
    if (!block_.Reserve(need, need + kGrowthSlack)) {
      count_ = 0;
      return;
    }
    StoreUnit(block_.data(), count_++, unit);
  }
  // Appends the entity reference '&' name ';', one unit per byte of `name`
  // (zero-terminated ASCII; null appends nothing): needs
  // 2 × (count + len) + 8 bytes. Example: "amp" appends "&amp;".
  void Add(const char* name);
  // The same for a name whose length is known: its first `length` bytes.
  void AddReference(const char* name, size_t length);
  // Appends the units one by one, exactly as that many Add calls would. The
  // units are read bytewise, so any alignment serves.
  void AddEach(Span<const uint16_t> units);

  // Where units can be written straight, for a writer that writes no more
  // than appends could without growing the block: the bytes after the units
  // appended, up to where an append that ended there would still fit (a
  // unit's append leaves 8 bytes of room beyond it, every other append
  // less). Empty without a block. Commit(n) then counts the n units written
  // at its start.
  MutableByteSpan Room() const {
    if (!block_.has_block()) return {};
    const int64_t used = 2 * int64_t{count_};
    const int64_t end = int64_t{block_.capacity()} - kRoomReserve;
    if (end <= used) return {};
    return {block_.data() + used, static_cast<size_t>(end - used)};
  }
  void Commit(size_t units) { count_ += static_cast<uint32_t>(units); }

  // The units as a UTF-8 host string, or nil when nothing was appended or the
  // output was lost. Releases the block either way.
  REALstring Finish();

  bool has_block() const { return block_.has_block(); }
  Handle handle() const { return block_.handle(); }
  uint32_t count() const { return count_; }
  int32_t capacity() const { return block_.capacity(); }

 private:
  static constexpr int64_t kGrowthSlack = 4096;
  static constexpr int64_t kUnitReserve = 10;
  static constexpr int64_t kEntityReserve = 8;
  // What an append of one unit needs beyond the units after it.
  static constexpr int64_t kRoomReserve = kUnitReserve - 2;

  template <typename>
  friend struct ::BuilderProbe;

  static void StoreUnit(uint8_t* data, uint32_t index, uint16_t unit) {
    __builtin_memcpy(data + 2 * size_t{index}, &unit, sizeof unit);
  }

  GrowableBlock block_;
  uint32_t count_ = 0;  // UTF-16 units appended
};

}  // namespace strings
