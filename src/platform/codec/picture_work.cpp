/*
 * Trims glibc's heap with no spare room kept on top.
 */
#include "platform/codec/picture_work.hpp"

#include <malloc.h>

namespace gbx::platform {

void releaseFreeHeap() {
  (void)malloc_trim(0);
}

}  // namespace gbx::platform
