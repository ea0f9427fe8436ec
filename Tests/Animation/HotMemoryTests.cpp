// The block of huge pages that a frame's arrays live in: where it hands out memory, and that arrays
// outgrowing it fall back to the heap without losing anything.

#include "Animation/HotMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

using ca::detail::HotAllocator;
using ca::detail::HotBlock;
using ca::detail::HotVector;

namespace {

uintptr_t at(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

TEST(HotBlock, IsWholeHugePagesOnAHugePageBoundary) {
    const struct {
        size_t asked, size;
    } rows[] = {
        {1, HotBlock::kPage},
        {HotBlock::kPage - 1, HotBlock::kPage},
        {HotBlock::kPage, HotBlock::kPage},
        {HotBlock::kPage + 1, 2 * HotBlock::kPage},
        {5 * HotBlock::kPage + 4096, 6 * HotBlock::kPage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.asked);
        const auto block = HotBlock::make(row.asked);
        ASSERT_TRUE(block);
        EXPECT_EQ(block->size(), row.size);
        EXPECT_EQ(at(block->base()) % HotBlock::kPage, 0u);
        EXPECT_EQ(block->used(), 0u);
        // Every byte of it can be written (the ends cut off the mapping are not in it).
        auto* bytes = static_cast<unsigned char*>(block->take(block->size(), 1));
        ASSERT_EQ(static_cast<const void*>(bytes), block->base());
        bytes[0] = 1;
        bytes[block->size() - 1] = 2;
        EXPECT_TRUE(block->holds(bytes + block->size() - 1));
        EXPECT_FALSE(block->holds(bytes + block->size()));
        EXPECT_FALSE(block->holds(bytes - 1));
    }
    EXPECT_FALSE(HotBlock::make(0));
}

TEST(HotBlock, HandsOutAlignedPiecesInOrderUntilFull) {
    const auto block = HotBlock::make(1);
    ASSERT_TRUE(block);
    const size_t page = HotBlock::kPage;
    const struct {
        size_t bytes, align;
        ptrdiff_t offset;  // from the base; -1: does not fit
    } rows[] = {
        {3, 1, 0},
        {8, 8, 8},             // up to its alignment
        {64, 64, 64},          // a cache line on a line
        {1, 1, 128},
        {page, 1, -1},         // more than is left: nothing taken
        {page - 130, 2, 130},  // exactly what is left, after two bytes of alignment
        {1, 1, -1},
        {0, 1, ptrdiff_t(page)},  // nothing still fits at the end
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.bytes) + " aligned to " + std::to_string(row.align));
        const size_t before = block->used();
        void* p = block->take(row.bytes, row.align);
        if (row.offset < 0) {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(block->used(), before);
        } else {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(ptrdiff_t(at(p) - at(block->base())), row.offset);
        }
    }
    // A request that would wrap around the address space fits nowhere.
    EXPECT_EQ(HotBlock::make(1)->take(size_t(-1) - 8, 1), nullptr);
}

TEST(HotAllocator, ArraysTakeTheBlockWhileItLastsThenTheHeapAndKeepTheirValues) {
    auto block = HotBlock::make(1);
    ASSERT_TRUE(block);
    const size_t third = HotBlock::kPage / 3 / sizeof(double);
    HotVector<double> a{HotAllocator<double>(block)}, b{HotAllocator<double>(block)};
    a.reserve(third);
    b.reserve(third);
    EXPECT_TRUE(block->holds(a.data()));
    EXPECT_TRUE(block->holds(b.data()));
    a.resize(third);
    std::iota(a.begin(), a.end(), 0.0);
    // Growing past what is left: the values move to the heap.
    a.resize(2 * third);
    EXPECT_FALSE(block->holds(a.data()));
    for (size_t i = 0; i < third; ++i) ASSERT_EQ(a[i], double(i));
    // Swapping arrays of one block swaps their storage; moving it into a heap array moves it over.
    HotVector<double> c{HotAllocator<double>(block)};
    c.reserve(16);
    const double* inBlock = c.data();
    std::swap(b, c);
    EXPECT_EQ(b.data(), inBlock);
    HotVector<double> onHeap;
    onHeap = std::move(b);
    EXPECT_EQ(onHeap.data(), inBlock);
    // The arrays keep the block alive after its owner has let go of it.
    const HotBlock* raw = block.get();
    block.reset();
    onHeap.assign(16, 7.0);
    EXPECT_TRUE(raw->holds(onHeap.data()));
    EXPECT_EQ(onHeap[15], 7.0);
    // A copy takes its memory from the heap, whatever the original's is in.
    const HotVector<double> copy = onHeap;
    EXPECT_FALSE(raw->holds(copy.data()));
    EXPECT_EQ(copy, onHeap);
}

TEST(HotAllocator, MovingIntoABlockKeepsTheElementsAndLeavesRoomToGrow) {
    const struct {
        size_t count;
        bool toBlock;
    } rows[] = {{0, true}, {1, true}, {1000, true}, {1000, false}, {50000, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.count) + (row.toBlock ? " into a block" : " onto the heap"));
        std::shared_ptr<HotBlock> block = row.toBlock ? HotBlock::make(ca::detail::hotBytes<std::string>(row.count))
                                                      : nullptr;
        HotVector<std::string> v;
        for (size_t i = 0; i < row.count; ++i) v.push_back("element " + std::to_string(i) + " of the array");
        ca::detail::moveInto(v, block);
        ASSERT_EQ(v.size(), row.count);
        for (size_t i = 0; i < row.count; ++i) ASSERT_EQ(v[i], "element " + std::to_string(i) + " of the array");
        EXPECT_GE(v.capacity(), row.count + row.count / 4);
        EXPECT_TRUE(ca::detail::heldBy(v, block.get()) == row.toBlock);
        if (block) {
            EXPECT_LE(block->used(), ca::detail::hotBytes<std::string>(row.count));
        }
    }
}
