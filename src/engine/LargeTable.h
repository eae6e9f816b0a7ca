#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Memory for a table of millions of entries looked at in no order (a hash
// table of every file of a set, the folders of its discs): such a table
// spreads over more pages than the processor keeps the addresses of, and then
// nearly every look at it also waits for the page's address. Asked in whole
// large pages where the system gives them, the same table takes a few hundred
// page addresses instead of tens of thousands. A small table is allocated as
// any other.
namespace listing {

template <class T>
class LargePageAllocator {
public:
    using value_type = T;

    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (!large(bytes))
            return static_cast<T*>(::operator new(bytes));
        void* p = std::aligned_alloc(kPage, roundedUp(bytes));
        if (!p)
            throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        // Only advice: where large pages are not to be had the table still
        // works in small ones.
        madvise(p, roundedUp(bytes), MADV_HUGEPAGE);
#endif
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (large(n * sizeof(T)))
            std::free(p);
        else
            ::operator delete(p);
    }

    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept
    {
        return true;
    }

private:
    // The large page of x86-64 and ARM64 Linux; a table of less than one
    // gains nothing by it.
    static constexpr std::size_t kPage = std::size_t(2) << 20;
    static bool large(std::size_t bytes) { return bytes >= kPage; }
    static std::size_t roundedUp(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }
};

template <class T>
using LargeTable = std::vector<T, LargePageAllocator<T>>;

} // namespace listing
