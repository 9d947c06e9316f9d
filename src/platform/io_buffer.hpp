#pragma once
// Buffers that large file and socket reads land in. The kernel copies into
// a destination 16 bytes past a 32-byte boundary several times slower than
// into an aligned one on some processors (measured: 2.4 against 9.6 GB/s
// out of the page cache), and the C library puts every large block just
// there, behind its 16-byte header. A page-aligned buffer is never off.
#include <cstddef>
#include <new>
#include <vector>

namespace varnwick::platform {

template <class T>
struct PageAlignedAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{4096};

    PageAlignedAllocator() = default;
    template <class U>
    PageAlignedAllocator(const PageAlignedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, kAlignment); }
    template <class U>
    bool operator==(const PageAlignedAllocator<U>&) const noexcept {
        return true;
    }
};

using IoBuffer = std::vector<char, PageAlignedAllocator<char>>;

}  // namespace varnwick::platform
