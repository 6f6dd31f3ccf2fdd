// The shared growth step of the plug-in's relocatable memory blocks.
#include "strings/growable_block.h"

namespace strings {

bool GrowableBlock::Create(int64_t size) {
  if (block_) Release();
  if (size < 0 || size > INT32_MAX) return false;
  block_ = NewHandle(static_cast<Size>(size));
  if (!block_) return false;
  capacity_ = static_cast<int32_t>(size);
  return true;
}

bool GrowableBlock::Grow(int64_t need, int64_t request) {
  if (!block_) return false;
  if (request >= kRequestLimit || request < 0) {
    Release();
    return false;
  }
  SetHandleSize(block_, static_cast<Size>(request));
  // The resize reports nothing; the block's size tells whether it took.
  capacity_ = GetHandleSize(block_);
  if (capacity_ >= need) return true;
  Release();
  return false;
}

}  // namespace strings
