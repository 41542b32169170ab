/*
 * Carries the window's parameter changes across to the host. push tries the fixed-size fifo first;
 * once the fifo is full, or anything already waits in the overflow, it folds the change into that
 * parameter's slot instead. Each slot holds a bit mask of pending kinds plus the latest value.
 * drain, in the header, empties the fifo before the slots, so queued changes go out first.
 */
#include "plugin/clap/ClapOutgoingChanges.h"

namespace vellotrax::clap
{
OutgoingChanges::OutgoingChanges (int parameters)
    : numParameters (parameters), overflow (std::make_unique<Overflow[]> ((size_t) parameters))
{
}

void OutgoingChanges::push (const Change& change) noexcept
{
    // The overflow array has exactly numParameters slots, so an index outside that range is
    // dropped rather than stored.
    if (change.parameter < 0 || change.parameter >= numParameters)
        return;

    // Once anything waits in the overflow, later changes wait there too, so that
    // nothing overtakes what was pushed before it.
    if (! overflowing() && tryQueue (change))
        return;

    // Coalescing: begin, value 0.2, value 0.5, end pushed here drain as begin, value 0.5, end.
    auto& slot = overflow[(size_t) change.parameter];
    // The value is stored before the release fetch_or, so a drainer that acquires the pending bits
    // also sees this value.
    if (change.type == Type::value)
        slot.value.store (change.value, std::memory_order_relaxed);
    slot.pending.fetch_or (bitOf (change.type), std::memory_order_release);
}

bool OutgoingChanges::overflowing() const noexcept
{
    // This scans every slot, so each push costs time in proportion to the parameter count.
    for (int p = 0; p < numParameters; ++p)
        if (overflow[(size_t) p].pending.load (std::memory_order_acquire) != 0)
            return true;
    return false;
}

bool OutgoingChanges::tryQueue (const Change& change) noexcept
{
    const juce::AbstractFifo::ScopedWrite write (fifo, 1);
    // Both block sizes are zero only when the fifo has no free space.
    if (write.blockSize1 + write.blockSize2 == 0)
        return false;
    queued[(size_t) (write.blockSize1 > 0 ? write.startIndex1 : write.startIndex2)] = change;
    return true;
}
} // namespace vellotrax::clap
