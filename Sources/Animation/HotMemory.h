#pragma once
// Memory for the arrays a frame reads and writes from end to end (internal to the animation layer).
// Between two frames the processor loses not only those arrays from its caches but also their page
// translations: a walk over a few megabytes in 4 KiB pages needs hundreds of page-table walks, each
// of which misses the caches as well. One block in 2 MiB pages needs one or two.
//
// A block hands out memory from its start onwards and takes nothing back: what is freed in it stays
// taken until its owner replaces the block, which the owner does once its arrays have outgrown it.
// Where the block is full, or there is none, the allocator takes memory from the heap as usual. Each
// array's allocator shares the block, so that it lives as long as any array in it.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace ca::detail {

class HotBlock {
public:
    // Blocks are whole huge pages.
    static constexpr size_t kPage = size_t(2) << 20;

    // A block of at least `bytes`, aligned to a huge page, which the system is asked to back with huge
    // pages; none when the memory cannot be mapped.
    static std::shared_ptr<HotBlock> make(size_t bytes);
    ~HotBlock();
    HotBlock(const HotBlock&) = delete;
    HotBlock& operator=(const HotBlock&) = delete;

    // `bytes` aligned to `align` (a power of two), or null where they do not fit in what is left.
    void* take(size_t bytes, size_t align) noexcept;
    bool holds(const void* p) const noexcept {
        const char* c = static_cast<const char*>(p);
        return c >= base_ && c < base_ + size_;
    }
    const void* base() const { return base_; }
    size_t size() const { return size_; }
    size_t used() const { return used_; }

private:
    HotBlock(char* base, size_t size) : base_(base), size_(size) {}
    char* base_;
    size_t size_;
    size_t used_ = 0;
};

template <class T>
struct HotAllocator {
    using value_type = T;
    // Swapping or moving an array moves its memory with it; a copy takes memory of its own.
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;

    std::shared_ptr<HotBlock> block;

    HotAllocator() = default;
    explicit HotAllocator(std::shared_ptr<HotBlock> b) : block(std::move(b)) {}
    template <class U>
    HotAllocator(const HotAllocator<U>& other) : block(other.block) {}

    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        if (block)
            if (void* p = block->take(n * sizeof(T), alignof(T))) return static_cast<T*>(p);
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (block && block->holds(p)) return;
        ::operator delete(p, n * sizeof(T), std::align_val_t(alignof(T)));
    }
    HotAllocator select_on_container_copy_construction() const { return {}; }
    template <class U>
    friend bool operator==(const HotAllocator& a, const HotAllocator<U>& b) {
        return a.block == b.block;
    }
};

template <class T>
using HotVector = std::vector<T, HotAllocator<T>>;

// The elements of v moved into storage from `block` (or the heap, with none), with room for `room`
// elements (at least its own) and a quarter more: the next tree a little larger still fits.
template <class T>
void moveInto(HotVector<T>& v, const std::shared_ptr<HotBlock>& block, size_t room = 0) {
    HotVector<T> fresh{HotAllocator<T>(block)};
    const size_t n = std::max(v.size(), room);
    fresh.reserve(n + n / 4 + 8);
    for (T& x : v) fresh.push_back(std::move(x));
    v = std::move(fresh);
}

// What moveInto asks of a block for an array of n elements, alignment included.
template <class T>
constexpr size_t hotBytes(size_t n) {
    return (n + n / 4 + 8) * sizeof(T) + alignof(T);
}

// Whether v's storage lies in `block` (an array without storage does, wherever that is).
template <class T>
bool heldBy(const HotVector<T>& v, const HotBlock* block) {
    return v.capacity() == 0 || (block && block->holds(v.data()));
}

}  // namespace ca::detail
