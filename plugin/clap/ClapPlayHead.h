/*
 * Turns the host's CLAP transport into the framework's PositionInfo. set is called for each piece
 * of a block with the piece's sample offset. Times on the seconds and beats timelines move forward
 * by offset divided by rate, while bar start and bar number stay as the host gave them.
 */
#pragma once

#include <clap/events.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <optional>

namespace vellotrax::clap
{
/** The host's transport for the block, moved on to the start of each piece of it. */
class ClapPlayHead final : public juce::AudioPlayHead
{
public:
    void set (const clap_event_transport_t* transport, double rate, uint32_t offset)
    {
        // Clearing first means that a null transport leaves getPosition with no position at all.
        position = {};
        if (transport == nullptr)
            return;

        PositionInfo info;
        const auto flags = transport->flags;
        // The tempo is kept optional, so beats advance only when the host gave one.
        const auto tempo = (flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 ? std::optional<double> (transport->tempo) : std::nullopt;
        if (tempo)
            info.setBpm (*tempo);
        info.setIsPlaying ((flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
        info.setIsRecording ((flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
        info.setIsLooping ((flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);

        // For example, offset 512 at 48000 Hz gives about 0.0107 s.
        const auto elapsedSeconds = (double) offset / rate;
        if ((flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) != 0)
        {
            // The host's seconds are fixed-point, so dividing by CLAP_SECTIME_FACTOR gives
            // seconds, and the sample position is rounded from these.
            const auto seconds = (double) transport->song_pos_seconds / (double) CLAP_SECTIME_FACTOR + elapsedSeconds;
            info.setTimeInSeconds (seconds);
            info.setTimeInSamples ((int64_t) std::llround (seconds * rate));
        }
        if ((flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0)
        {
            // Beats advance by elapsed seconds times tempo over 60: at 120 bpm, 0.5 s adds one
            // beat.
            info.setPpqPosition ((double) transport->song_pos_beats / (double) CLAP_BEATTIME_FACTOR
                                 + (tempo ? elapsedSeconds * *tempo / 60.0 : 0.0));
            info.setPpqPositionOfLastBarStart ((double) transport->bar_start / (double) CLAP_BEATTIME_FACTOR);
            info.setBarCount (transport->bar_number);
        }
        if ((flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0)
            info.setTimeSignature (TimeSignature { transport->tsig_num, transport->tsig_denom });

        position = info;
    }

    juce::Optional<PositionInfo> getPosition() const override { return position; }

private:
    juce::Optional<PositionInfo> position;
};
} // namespace vellotrax::clap
