/*
 * Tests a growable byte buffer. reserve and resize keep the bytes already stored, shrinkToFit
 * lowers the capacity to fit the size, moving leaves a null data pointer behind, and kPadding
 * readable bytes lie past the capacity.
 */
#include "engine/platform/PageBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace korvanix {
namespace {

TEST(PageBuffer, GrowingKeepsTheContentsAndPaddingStaysReadable) {
    // Sizes on both sides of the 2 MiB huge-page threshold, growing across it.
    PageBuffer buffer(1000);
    buffer.resize(1000);
    for (size_t i = 0; i < buffer.size(); ++i) buffer.data()[i] = uint8_t(i * 7);
    // Capacities of 5000 bytes, 3 MiB and 9 MiB step across the 2 MiB threshold.
    for (size_t capacity : {size_t(5000), size_t(3) << 20, size_t(9) << 20}) {
        buffer.reserve(capacity);
        ASSERT_GE(buffer.capacity(), capacity);
        for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(buffer.data()[i], uint8_t(i * 7)) << "after growing to " << capacity;
    }
    buffer.resize(buffer.capacity());
    std::memset(buffer.data(), 0xab, buffer.size());
    // The volatile read cannot be optimised away, so the last padding byte past the capacity is
    // really touched.
    volatile uint8_t last = buffer.data()[buffer.capacity() + PageBuffer::kPadding - 1];
    (void)last;

    buffer.resize(1000);
    // Shrinking to 1000 bytes brings the capacity below 1 MiB, and the bytes written earlier
    // survive the reallocation.
    buffer.shrinkToFit();
    EXPECT_EQ(buffer.size(), 1000u);
    EXPECT_LT(buffer.capacity(), size_t(1) << 20);
    EXPECT_EQ(buffer.data()[999], 0xab);

    PageBuffer moved = std::move(buffer);
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(moved.size(), 1000u);
}

TEST(PageBuffer, ResizeGrowsWhenNeeded) {
    PageBuffer buffer;
    buffer.resize(10);
    buffer.data()[9] = 1;
    buffer.resize(100000);
    EXPECT_EQ(buffer.data()[9], 1);
    EXPECT_GE(buffer.capacity(), 100000u);
}

} // namespace
} // namespace korvanix
