#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/LargePages.h"

// Memory for a table of millions of entries looked at in no order (a hash
// table of every file of a set, the folders of its discs), in the system's
// large pages where it gives them (platform/LargePages.h). A table smaller
// than one large page is allocated as any other.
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
        return static_cast<T*>(platform::allocateLargePages(bytes));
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
    // A table of less than one large page gains nothing by it.
    static constexpr std::size_t kPage = platform::kLargePage;
    static bool large(std::size_t bytes) { return bytes >= kPage; }
};

template <class T>
using LargeTable = std::vector<T, LargePageAllocator<T>>;

} // namespace listing
