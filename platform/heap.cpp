// The plug-in's heap seam: the C library's calloc, malloc and free, or a test's
// allocator in their place.
#include "platform/heap.h"

#include <cstdlib>

namespace heap {
namespace {

void* CallocOne(size_t bytes) { return std::calloc(bytes, 1); }
void Free(void* p) { std::free(p); }

constexpr size_t kCacheLine = 64;
constexpr size_t kLineAlignedFrom = 4096;

constexpr Allocator kCLibrary = {CallocOne, Free};
const Allocator* gAllocator = &kCLibrary;

}  // namespace

void* AllocateZeroed(size_t bytes) { return gAllocator->allocate(bytes > 0 ? bytes : 1); }

void* AllocateForOverwrite(size_t bytes) {
  if (gAllocator == &kCLibrary) {
    // Large buffers start on a cache line, so that wide stores never split.
    if (bytes >= kLineAlignedFrom) {
      return std::aligned_alloc(kCacheLine, (bytes + kCacheLine - 1) & ~(kCacheLine - 1));
    }
    return std::malloc(bytes > 0 ? bytes : 1);
  }
  return gAllocator->allocate(bytes > 0 ? bytes : 1);
}

void Release(void* p) {
  if (p) gAllocator->release(p);
}

void SetAllocator(const Allocator* allocator) { gAllocator = allocator ? allocator : &kCLibrary; }

}  // namespace heap
