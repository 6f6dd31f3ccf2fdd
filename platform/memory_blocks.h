// Relocatable memory blocks: our stand-in for the Memory Manager's handles,
// built as a shared library of its own so that the plug-in, the runner and the
// tests see one set of blocks and controls. A handle stays the same for the
// block's life; the data it points at may move whenever an unlocked block is
// resized, so a caller reads the data address through the handle after every
// HLock. Every function may be called from several threads at once; a block
// is used by one thread at a time (any thread, not only the one that made it).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/fault_plan.h"

#define ZQT_PLATFORM_API __attribute__((visibility("default")))

extern "C" {
typedef char* Ptr;
typedef Ptr* Handle;
typedef int32_t Size;

// A new block of `size` bytes, or null when memory is short or `size` is
// negative. Its bytes are not set (in the sanitizer build each is kFreshByte).
ZQT_PLATFORM_API Handle NewHandle(Size size);
// Asks for a new size; may fail and leave the block as it was. An unlocked
// block's data may move to a new address (in the sanitizer build they always
// do); a locked block that would have to move (it grows) is refused. The
// bytes kept are unchanged; those added are not set, like a new block's.
ZQT_PLATFORM_API void SetHandleSize(Handle h, Size size);
// The block's current size in bytes.
ZQT_PLATFORM_API Size GetHandleSize(Handle h);
// Pins the block's data at one address until HUnlock.
ZQT_PLATFORM_API void HLock(Handle h);
ZQT_PLATFORM_API void HUnlock(Handle h);
// Releases the block; null is ignored.
ZQT_PLATFORM_API void DisposeHandle(Handle h);
}

namespace memory_blocks {

// ---- Test controls ----

// Requests that can be made to fail: a failed NewHandle gives null, a failed
// SetHandleSize leaves the block as it was.
enum class Operation { kNewHandle, kSetHandleSize };
// Arms `plan` for `operation`, replacing any plan armed before.
// Example: Fail(Operation::kNewHandle, {.after = 2}) lets two blocks be made and
// refuses the third.
ZQT_PLATFORM_API void Fail(Operation operation, FaultPlan plan = {});
// Calls of `operation` on every thread since the last ClearFailures, failed
// ones included. Calls are counted once Fail or ClearFailures has been called
// in the process: until a test uses the controls, they cost a request one
// load.
ZQT_PLATFORM_API int64_t Calls(Operation operation);
// Disarms every plan and sets every count of Calls to zero.
ZQT_PLATFORM_API void ClearFailures();

// Whether every resize of an unlocked block moves its data (the sanitizer
// build); otherwise they move when the allocator moves them.
ZQT_PLATFORM_API bool ResizesAlwaysMove();
// Whether every byte that a block gains is set to kFreshByte (the sanitizer
// build), so that a caller that reads a byte before writing it is seen;
// otherwise such bytes hold whatever the allocator left.
inline constexpr unsigned char kFreshByte = 0xA5;
ZQT_PLATFORM_API bool FillsFreshBytes();

// Blocks made and not yet disposed, on every thread.
ZQT_PLATFORM_API int64_t LiveBlocks();
// Blocks made on the calling thread less those it disposed, wherever they
// were made: a call that leaves no block alive leaves it as it was, whatever
// other threads do meanwhile. Only its changes mean anything.
ZQT_PLATFORM_API int64_t ThreadBalance();

// The request log, for tests: off until LogRequests(true), so that a long
// run outside the tests does not grow it. While on, every request is
// recorded, in order, since the last ClearRequests (up to 2^20 of them).
// LogRequests(false) stops logging and forgets the log.
ZQT_PLATFORM_API void LogRequests(bool on);
struct Request {
  enum class Kind { kNew, kResize, kDispose };
  Kind kind;
  Handle handle;
  Size size;     // the size asked for (0 for Dispose)
  bool granted;  // whether the block has that size afterwards
};
ZQT_PLATFORM_API std::vector<Request> Requests();
ZQT_PLATFORM_API void ClearRequests();

}  // namespace memory_blocks
