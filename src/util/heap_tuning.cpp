#include "util/heap_tuning.h"

#include <malloc.h>

namespace tazu {

namespace {

// Blocks below this come from the heap rather than from a mapping of their
// own: every transfer buffer, not yet a decoded picture.
constexpr int kMapAbove = 2 * 1024 * 1024;
// Free memory the heap keeps at its top before handing it back.
constexpr int kReleaseAbove = 2 * 1024 * 1024;

} // namespace

void keepLargeBuffersInHeap() {
    // A refused setting (a sanitizer's allocator takes none) leaves glibc's own.
    mallopt(M_MMAP_THRESHOLD, kMapAbove);
    mallopt(M_TRIM_THRESHOLD, kReleaseAbove);
}

} // namespace tazu
