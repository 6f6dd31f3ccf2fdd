// Growable output buffers in which a method collects its result before it
// becomes a host string. AsciiStringHandle collects bytes for a result of a
// given encoding; UnicodeStringHandle collects UTF-16 units for a UTF-8 result.
// Both keep their data in a relocatable memory block, grow 4096 bytes beyond
// what an append needs, and lose their whole output when growth fails.
//
// Order: one initialiser, any appends, one Finish (which releases the block).
#pragma once

#include <cstdint>

#include "host/host_abi.h"
#include "platform/memory_blocks.h"

struct AsciiStringHandle {
  Handle block = nullptr;   // null: no block (failed, lost or finished)
  uint32_t used = 0;        // bytes appended
  int32_t capacity = 0;     // the block's size as last recorded
  uint32_t encoding = 0;    // the result's tag
};

struct UnicodeStringHandle {
  Handle block = nullptr;
  uint32_t count = 0;       // UTF-16 units appended
  int32_t capacity = 0;     // bytes
};

// Gives `h` a block of `capacity` bytes; false (and no block) when capacity is
// negative or the block cannot be had.
bool Init(UnicodeStringHandle& h, int32_t capacity);
// Sets the result tag to EncodingUTF8, then as Init.
bool InitUTF8(AsciiStringHandle& h, int32_t capacity);

// Appends n bytes; n of 0 or below appends nothing.
void AddBinary(AsciiStringHandle& h, const void* data, int32_t n);
// Appends one byte.
void Add(AsciiStringHandle& h, unsigned char c);
// Appends the bytes of a zero-terminated text; null appends nothing.
void AddString(AsciiStringHandle& h, const char* text);
// Appends one UTF-16 unit.
void Add(UnicodeStringHandle& h, uint16_t unit);
// Appends the entity reference '&' name ';', one unit per byte of `name`
// (zero-terminated ASCII, not null). Example: "amp" appends "&amp;".
void Add(UnicodeStringHandle& h, const char* name);

// The bytes as a host string tagged with h's encoding, or null when nothing
// was appended or the output was lost. Releases the block either way.
REALstring Finish(AsciiStringHandle& h);
// The units as a UTF-8 host string, or null. Releases the block either way.
REALstring Finish(UnicodeStringHandle& h);
