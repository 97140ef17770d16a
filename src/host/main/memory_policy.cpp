#include "host/main/memory_policy.hpp"

#include <malloc.h>

namespace gbx::host {
namespace {

// Below a thumbnail's pixels (336 x 236 x 4 is about 310 KiB) and so below any
// screenshot's: every picture buffer is returned, small blocks stay in the heap.
constexpr int kLargeBlockBytes = 256 * 1024;

}  // namespace

void returnLargeBlocksToTheSystem() {
  // A fixed threshold also turns off glibc's sliding one. Failing leaves the
  // default, which only costs memory.
  (void)mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
}

}  // namespace gbx::host
