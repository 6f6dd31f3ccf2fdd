// The plug-in's heap: every work buffer and every other heap allocation of
// the plug-in goes through these functions, which call the
// C library unless a test has installed its own allocator. The seam costs one
// indirect call and keeps no counters of its own; counting and failing
// allocations is the business of the allocator a test installs.
#pragma once

#include <cstddef>

namespace heap {

struct Allocator {
  void* (*allocate)(size_t bytes);  // `bytes` (at least 1) zero-filled bytes, or null
  void (*release)(void* p);         // p from allocate, never null
};

// `bytes` zero-filled bytes, or null when refused. Zero bytes ask for one.
void* AllocateZeroed(size_t bytes);
// `bytes` bytes whose contents are unspecified, for a caller that writes
// every byte it reads later, or null when refused. Zero bytes ask for one.
// (A test's allocator gives zero-filled bytes here too.)
void* AllocateForOverwrite(size_t bytes);
// Releases what AllocateZeroed or AllocateForOverwrite gave; null is ignored.
void Release(void* p);

// Installs `allocator` for all later calls, or the C library's for null.
// Blocks allocated before must be released through the allocator that made
// them, so tests switch only between calls.
void SetAllocator(const Allocator* allocator);

}  // namespace heap
