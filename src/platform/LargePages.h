#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Large arrays of millions of entries (a list's records, the tables of every
// file of a set) spread over tens of thousands of small pages: each costs a
// page fault when first written, and a table looked at in no order also
// waits for the page's address at nearly every look. Backed by the system's
// large pages where it gives them, the same array takes a few hundred.
namespace platform {

// The large page of x86-64 and ARM64 Linux.
inline constexpr std::size_t kLargePage = std::size_t(2) << 20;

// Asks the system to back the whole large pages inside [data, data + bytes)
// with large pages. Only advice: where the system refuses, the memory works
// in small pages as before; room never written still takes no memory.
inline void adviseLargePages(const void* data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::uintptr_t from = (std::uintptr_t(data) + kLargePage - 1) & ~std::uintptr_t(kLargePage - 1);
    const std::uintptr_t to = (std::uintptr_t(data) + bytes) & ~std::uintptr_t(kLargePage - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Memory for `bytes` in whole large pages, aligned to one and advised as
// above; freed with std::free. Throws std::bad_alloc when there is none.
inline void* allocateLargePages(std::size_t bytes)
{
    const std::size_t whole = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* p = std::aligned_alloc(kLargePage, whole);
    if (!p)
        throw std::bad_alloc();
    adviseLargePages(p, whole);
    return p;
}

} // namespace platform
