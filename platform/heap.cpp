// The plug-in's heap seam: the C library's calloc, malloc and free, or a test's
// allocator in their place.
#include "platform/heap.h"

#include <atomic>
#include <cstdlib>

namespace heap {
namespace {

void* CallocOne(size_t bytes) { return std::calloc(bytes, 1); }
void Free(void* p) { std::free(p); }

constexpr size_t kCacheLine = 64;
constexpr size_t kLineAlignedFrom = 4096;

constexpr Allocator kCLibrary = {CallocOne, Free};
// Atomic, since allocations on several threads read it; relaxed, since every
// allocator it points at is constant data (a load is a plain one).
std::atomic<const Allocator*> gAllocator{&kCLibrary};

const Allocator& Current() { return *gAllocator.load(std::memory_order_relaxed); }

}  // namespace

void* AllocateZeroed(size_t bytes) { return Current().allocate(bytes > 0 ? bytes : 1); }

void* AllocateForOverwrite(size_t bytes) {
  const Allocator& allocator = Current();
  if (&allocator == &kCLibrary) {
    // Large buffers start on a cache line, so that wide stores never split.
    if (bytes >= kLineAlignedFrom) {
      return std::aligned_alloc(kCacheLine, (bytes + kCacheLine - 1) & ~(kCacheLine - 1));
    }
    return std::malloc(bytes > 0 ? bytes : 1);
  }
  return allocator.allocate(bytes > 0 ? bytes : 1);
}

void Release(void* p) {
  if (p) Current().release(p);
}

void SetAllocator(const Allocator* allocator) {
  gAllocator.store(allocator ? allocator : &kCLibrary, std::memory_order_relaxed);
}

}  // namespace heap
