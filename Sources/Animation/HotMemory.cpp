#include "Animation/HotMemory.h"

#include <sys/mman.h>

#include <cstdint>

namespace ca::detail {

std::shared_ptr<HotBlock> HotBlock::make(size_t bytes) {
    if (bytes == 0 || bytes > (size_t(1) << 40)) return nullptr;
    const size_t size = (bytes + kPage - 1) / kPage * kPage;
    // A page more than asked for, so that an aligned block lies inside; the ends around it go back.
    const size_t mapped = size + kPage;
    void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(m);
    const uintptr_t aligned = (start + kPage - 1) & ~uintptr_t(kPage - 1);
    if (aligned > start) munmap(m, aligned - start);
    if (const uintptr_t end = start + mapped, used = aligned + size; end > used)
        munmap(reinterpret_cast<void*>(used), end - used);
    char* base = reinterpret_cast<char*>(aligned);
    // Only a request: without transparent huge pages the block works the same in small pages.
    madvise(base, size, MADV_HUGEPAGE);
    return std::shared_ptr<HotBlock>(new HotBlock(base, size));
}

HotBlock::~HotBlock() { munmap(base_, size_); }

void* HotBlock::take(size_t bytes, size_t align) noexcept {
    const size_t at = (used_ + align - 1) & ~(align - 1);
    if (at < used_ || at > size_ || bytes > size_ - at) return nullptr;
    used_ = at + bytes;
    return base_ + at;
}

}  // namespace ca::detail
