#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace vellotrax::clap
{
/** The window's changes for the host, from the framework's thread to the next flush or
    process: in order while they fit the queue, coalesced once it is full (each
    parameter's latest value, its gesture's begin and end kept), so that no gesture is
    ever left open in the host. One thread pushes, one thread at a time drains. */
class OutgoingChanges
{
public:
    enum class Type : uint8_t
    {
        begin,
        value,
        end
    };

    struct Change
    {
        Type type;
        int parameter; // the processor's index
        double value;  // for a value: plain, in the parameter's range
    };

    static constexpr int queueSize = 256;

    explicit OutgoingChanges (int numParameters);

    void push (const Change&) noexcept;

    /** Hands every change to `send`, oldest first. */
    template <typename Send>
    void drain (Send&& send) noexcept
    {
        while (fifo.getNumReady() > 0)
        {
            const juce::AbstractFifo::ScopedRead read (fifo, 1);
            send (queued[(size_t) (read.blockSize1 > 0 ? read.startIndex1 : read.startIndex2)]);
        }

        for (int p = 0; p < numParameters; ++p)
        {
            auto& slot = overflow[(size_t) p];
            const auto pending = slot.pending.exchange (0, std::memory_order_acquire);
            for (const auto type : { Type::begin, Type::value, Type::end })
                if ((pending & bitOf (type)) != 0)
                    send (Change { type, p, slot.value.load (std::memory_order_relaxed) });
        }
    }

private:
    struct Overflow
    {
        std::atomic<uint8_t> pending { 0 };
        std::atomic<double> value { 0.0 };
    };

    static constexpr uint8_t bitOf (Type type) noexcept { return (uint8_t) (1u << (unsigned) type); }
    [[nodiscard]] bool overflowing() const noexcept;
    [[nodiscard]] bool tryQueue (const Change&) noexcept;

    const int numParameters;
    juce::AbstractFifo fifo { queueSize };
    std::array<Change, queueSize> queued {};
    std::unique_ptr<Overflow[]> overflow;
};
} // namespace vellotrax::clap
