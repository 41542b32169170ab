// Audio and the host's events: process, its pieces, and the parameter flush.

#include "plugin/clap/ClapPlugin.h"

#include <algorithm>
#include <limits>

namespace vellotrax::clap
{
namespace
{
    /** The host's parameter values in a block, in the order the host sorted them by time. */
    class ValueEvents
    {
    public:
        ValueEvents (const clap_input_events_t* list, uint32_t blockFrames) noexcept
            : events (list != nullptr && list->size != nullptr && list->get != nullptr ? list : nullptr),
              count (events != nullptr ? events->size (events) : 0),
              frames (blockFrames)
        {
            skipUnusable();
        }

        /** The time of the next change, or `frames` when none is left. */
        [[nodiscard]] uint32_t nextTime() const noexcept { return next < count ? time : frames; }

        /** Hands every change due by `offset` to `apply`: after it, nextTime() is later than `offset`. */
        template <typename Apply>
        void applyUntil (uint32_t offset, Apply&& apply) noexcept
        {
            for (; next < count && time <= offset; ++next, skipUnusable())
                apply (*reinterpret_cast<const clap_event_param_value_t*> (events->get (events, next)));
        }

    private:
        void skipUnusable() noexcept
        {
            for (; next < count; ++next)
            {
                const auto* header = events->get (events, next);
                if (header != nullptr && header->space_id == CLAP_CORE_EVENT_SPACE_ID && header->type == CLAP_EVENT_PARAM_VALUE
                    && header->size >= sizeof (clap_event_param_value_t) && header->time < frames)
                {
                    time = header->time;
                    return;
                }
            }
        }

        const clap_input_events_t* events;
        uint32_t count, next = 0, time = 0;
        const uint32_t frames;
    };
} // namespace

clap_process_status ClapPlugin::process (const clap_process_t& data) noexcept
{
    // A host that skips start_processing is served all the same; one that never activated is not.
    if (! active)
        return CLAP_PROCESS_ERROR;

    sendOutgoingChanges (data.out_events);

    if (data.audio_inputs_count < 1 || data.audio_outputs_count < 1 || data.audio_inputs == nullptr
        || data.audio_outputs == nullptr)
        return CLAP_PROCESS_ERROR;

    const auto& in = data.audio_inputs[0];
    const auto& out = data.audio_outputs[0];
    if (in.channel_count != numChannels || out.channel_count != numChannels || in.data32 == nullptr || out.data32 == nullptr)
        return CLAP_PROCESS_ERROR;

    for (uint32_t c = 0; c < numChannels; ++c)
    {
        if (in.data32[c] == nullptr || out.data32[c] == nullptr)
            return CLAP_PROCESS_ERROR;
        if (in.data32[c] != out.data32[c])
            std::copy_n (in.data32[c], data.frames_count, out.data32[c]);
    }

    // Pieces end where a change falls and at the prepared length; changes at one time apply together.
    ValueEvents events (data.in_events, data.frames_count);
    for (uint32_t offset = 0; offset < data.frames_count;)
    {
        events.applyUntil (offset, [this] (const auto& e) { parameters->apply (e); });
        const auto end = std::min ({ data.frames_count, offset + preparedBlock, events.nextTime() });
        processPiece (out.data32, offset, end - offset, data.transport);
        offset = end;
    }
    return CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::processPiece (float* const* channels, uint32_t offset, uint32_t length,
                               const clap_event_transport_t* transport) noexcept
{
    std::array<float*, 2> piece {};
    for (uint32_t c = 0; c < numChannels; ++c)
        piece[c] = channels[c] + offset;

    playHead->set (transport, sampleRate, offset);
    juce::AudioBuffer<float> buffer (piece.data(), (int) numChannels, (int) length);
    if (parameters->isBypassed())
        processor->processBlockBypassed (buffer, noMidi);
    else
        processor->processBlock (buffer, noMidi);
}

void ClapPlugin::flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept
{
    ValueEvents events (in, std::numeric_limits<uint32_t>::max());
    events.applyUntil (std::numeric_limits<uint32_t>::max(), [this] (const auto& e) { parameters->apply (e); });
    sendOutgoingChanges (out);
}
} // namespace vellotrax::clap
