// Buffers for a list's pieces. The disk hands each one back once written and
// the next transfers take it again, so a list of thousands of files of every
// size reuses a few dozen buffers. Asking the heap for one per file, and giving
// it back from another thread, cost more than copying the bytes into it.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace corvanel {

class PieceStock {
public:
    // Capacities kept: 4 KiB and each double up to 256 KiB, the last a whole piece.
    static constexpr std::size_t smallest = std::size_t{4} * 1024;
    static constexpr std::size_t size_classes = 7;
    static constexpr std::size_t largest = smallest << (size_classes - 1);

    // Keeps at most `kept_per_class` buffers of each capacity.
    explicit PieceStock(std::size_t kept_per_class) : kept_per_class_(kept_per_class) {}

    // An empty buffer with room for `size` bytes (capped at `largest`): at
    // most twice that, so the bytes waiting for the disk bound the memory.
    std::string take(std::size_t size);
    // Keeps `piece`'s buffer for a later `take`, unless enough of its kind are kept.
    void give(std::string piece);

private:
    std::mutex stock_lock_;
    std::array<std::vector<std::string>, size_classes> spares_;
    const std::size_t kept_per_class_;
};

}  // namespace corvanel
