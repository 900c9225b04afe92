#include "core/net/piece_stock.hpp"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

constexpr std::size_t kib = 1024;

TEST(PieceStock, ABufferHoldsItsSizeWithinTwiceIt) {
    PieceStock stock(4);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, 4 * kib, 4 * kib + 1, 20 * kib, 33 * kib, 64 * kib}) {
        SCOPED_TRACE(size);
        std::string piece = stock.take(size);
        EXPECT_TRUE(piece.empty());
        EXPECT_GE(piece.capacity(), size);
        EXPECT_LE(piece.capacity(), std::max(2 * size, PieceStock::smallest));
    }
    // Past a whole piece the largest buffer is all there is; the caller fills it piece by piece.
    EXPECT_EQ(stock.take(1024 * kib).capacity(), PieceStock::largest);
}

TEST(PieceStock, AGivenBufferIsTakenAgainForAnySizeItHolds) {
    PieceStock stock(4);
    std::string piece = stock.take(20 * kib);
    piece.assign(20 * kib, 'x');
    const char* buffer = piece.data();
    stock.give(std::move(piece));

    std::string again = stock.take(17 * kib);
    EXPECT_EQ(again.data(), buffer);
    EXPECT_TRUE(again.empty());
    // Too large for that buffer: a new one.
    stock.give(std::move(again));
    EXPECT_NE(stock.take(40 * kib).data(), buffer);
}

TEST(PieceStock, ABufferSmallerThanEveryClassIsNotHandedOut) {
    PieceStock stock(4);
    std::string small;
    small.reserve(100);
    stock.give(std::move(small));
    EXPECT_GE(stock.take(0).capacity(), PieceStock::smallest);
}

}  // namespace
}  // namespace corvanel
