#pragma once

#include <cstddef>

namespace vellotrax::test
{
/** Counts heap allocations made on this thread while it lives. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    [[nodiscard]] std::size_t count() const noexcept;
};
} // namespace vellotrax::test
