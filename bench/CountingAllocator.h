// A global operator new that counts its calls, so a benchmark can show how many allocations
// each frame costs. Include it in exactly one source file of a benchmark executable: it
// replaces the program's allocation functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace counting_allocator {
inline std::atomic<std::uint64_t> Calls{0};
inline std::uint64_t Count() { return Calls.load(std::memory_order_relaxed); }
}  // namespace counting_allocator

// The replacements pair malloc with free on purpose; g++ sees only the operator names.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t Size)
{
    counting_allocator::Calls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(Size ? Size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t Size) { return operator new(Size); }
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
    counting_allocator::Calls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(Size ? Size : 1);
}
void* operator new[](std::size_t Size, const std::nothrow_t& Tag) noexcept { return operator new(Size, Tag); }
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t) noexcept { std::free(P); }
