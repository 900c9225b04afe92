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

}  // namespace

void apply_memory_policy() {
    // Either call fixing a threshold also stops glibc from moving it on its own.
    mallopt(M_MMAP_THRESHOLD, mmap_threshold);
    mallopt(M_TRIM_THRESHOLD, trim_threshold);
}

}  // namespace corvanel
