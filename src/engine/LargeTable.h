#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/LargePages.h"

// Memory for a table of millions of entries looked at in no order (a hash
// table of every file of a set, the folders of its discs), in the system's
// large pages where it gives them (platform/LargePages.h). A table smaller
// than one large page is allocated as any other.
namespace discplan {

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

// A table that grows an entry at a time and never moves what it holds: the
// first large page's worth of entries grows as any table, every entry past
// it goes into a large page taken whole when the one before is full. A table
// that doubles copies what it holds into memory it touches for the first
// time, and holds both meanwhile: grown to a few million entries, that is
// twice its memory written afresh, which the system must first give and
// clear. Entries of a size that divides a large page.
template <class T>
class ChunkedTable {
    static_assert(std::is_trivially_copyable_v<T>);
    static constexpr std::size_t kChunk = platform::kLargePage / sizeof(T);
    static_assert(kChunk * sizeof(T) == platform::kLargePage && (kChunk & (kChunk - 1)) == 0);
    static constexpr int kBits = __builtin_ctzll(kChunk);
    static constexpr std::size_t kMask = kChunk - 1;

public:
    std::size_t size() const { return m_size; }
    T& operator[](std::size_t i) { return m_chunks[i >> kBits][i & kMask]; }
    const T& operator[](std::size_t i) const { return m_chunks[i >> kBits][i & kMask]; }
    void push_back(const T& v)
    {
        if ((m_size >> kBits) == m_chunks.size()) {
            m_chunks.emplace_back();
            if (m_chunks.size() > 1)
                m_chunks.back().reserve(kChunk);
        }
        m_chunks.back().push_back(v);
        ++m_size;
    }
    // Calls f with each entry in order.
    template <class F>
    void forEach(F f)
    {
        for (LargeTable<T>& c : m_chunks)
            for (T& v : c)
                f(v);
    }

private:
    std::vector<LargeTable<T>> m_chunks;
    std::size_t m_size = 0;
};

} // namespace discplan
