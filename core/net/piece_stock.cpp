#include "core/net/piece_stock.hpp"

#include <algorithm>

namespace corvanel {

namespace {

// The smallest class holding `size` bytes.
std::size_t class_for_size(std::size_t size) {
    std::size_t index = 0;
    while (index + 1 < PieceStock::size_classes && (PieceStock::smallest << index) < size) ++index;
    return index;
}

}  // namespace

std::string PieceStock::take(std::size_t size) {
    std::size_t index = class_for_size(std::min(size, largest));
    {
        std::lock_guard guard(stock_lock_);
        auto& spares = spares_[index];
        if (!spares.empty()) {
            std::string piece = std::move(spares.back());
            spares.pop_back();
            return piece;
        }
    }
    std::string piece;
    piece.reserve(smallest << index);
    return piece;
}

void PieceStock::give(std::string piece) {
    // Filed under the largest class it holds whole; a buffer smaller than every class goes.
    if (piece.capacity() < smallest) return;
    std::size_t index = class_for_size(std::min(piece.capacity(), largest));
    if ((smallest << index) > piece.capacity()) --index;
    piece.clear();
    std::lock_guard guard(stock_lock_);
    auto& spares = spares_[index];
    if (spares.size() < kept_per_class_) spares.push_back(std::move(piece));
}

}  // namespace corvanel
