/*
 * Counts heap allocations on the calling thread for tests. The wrapped malloc, calloc and realloc
 * each note the allocation before calling the real function, and operator new goes through
 * std::malloc, so it is counted on that same path. ScopedAllocationCounter zeroes the count and
 * switches counting on, and its destructor switches it off.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// JUCE's buffers allocate with malloc, everything else with operator new. The test
// binary links with --wrap for the malloc family, so both paths reach these counters.
namespace
{
// Thread-local, so allocations on other threads never reach a counter living on this one.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

void noteAllocation() noexcept
{
    if (counting)
        ++allocations;
}
} // namespace

extern "C"
{
void* __real_malloc (std::size_t);
void* __real_calloc (std::size_t, std::size_t);
void* __real_realloc (void*, std::size_t);

void* __wrap_malloc (std::size_t size)
{
    noteAllocation();
    return __real_malloc (size);
}

void* __wrap_calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __real_calloc (count, size);
}

void* __wrap_realloc (void* p, std::size_t size)
{
    noteAllocation();
    return __real_realloc (p, size);
}
}

void* operator new (std::size_t size)
{
    // A zero-size request asks for one byte, because malloc of zero may return null, which would
    // throw here.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace vellotrax::test
{
ScopedAllocationCounter::ScopedAllocationCounter()
{
    // Both values are shared per thread, so a second counter on the same thread restarts the
    // count, and either destructor ends counting.
    allocations = 0;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { counting = false; }

std::size_t ScopedAllocationCounter::count() const noexcept { return allocations; }
} // namespace vellotrax::test
