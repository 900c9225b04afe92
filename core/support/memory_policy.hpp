// How the program's allocator keeps memory. Large replies and buffers (a card
// list, a file list's JSON, a digest's input) would otherwise pass glibc's
// mmap threshold or be trimmed after every call, so each call would start
// again in fresh pages, a page fault each; with the policy, a call's cost stays
// linear in its work.
#pragma once

namespace corvanel {

// Fixes the allocator's thresholds and its number of heaps; call once, first
// thing in main, before any thread starts.
void apply_memory_policy();

}  // namespace corvanel
