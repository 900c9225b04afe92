#include "core/support/memory_policy.hpp"

#include <malloc.h>

namespace corvanel {
namespace {

// Blocks up to the largest threshold glibc takes come from the heaps, so they
// are reused rather than mapped and unmapped per call.
constexpr int mmap_threshold = 32 << 20;
// Freed memory at a heap's top is kept up to this much for the next call; the
// launcher's working set after its largest replies stays well under it.
constexpr int trim_threshold = 64 << 20;
// glibc gives threads up to eight heaps per core, and with the thresholds above
// each keeps what was freed in it, so a download's peak grew with the threads
// that took part (50-75 MiB for what two heaps do in 27-38). The small blocks
// most calls take come from each thread's own cache and never wait for a heap.
constexpr int heap_count = 2;

}  // namespace

void apply_memory_policy() {
    // Either call fixing a threshold also stops glibc from moving it on its own.
    mallopt(M_MMAP_THRESHOLD, mmap_threshold);
    mallopt(M_TRIM_THRESHOLD, trim_threshold);
    mallopt(M_ARENA_MAX, heap_count);
}

}  // namespace corvanel
