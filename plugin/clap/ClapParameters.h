#pragma once

#include <clap/events.h>
#include <clap/ext/params.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace vellotrax::clap
{
/** The processor's parameters and a Bypass of the wrapper's own, as a CLAP host sees them:
    the VST3 ids (so that automation maps between the formats), plain values in the
    parameters' own ranges, and the VST3's texts. */
class ClapParameters
{
public:
    /** 'byps', the VST3 wrapper's id for its Bypass. */
    static constexpr clap_id bypassId = 0x62797073;

    explicit ClapParameters (juce::AudioProcessor&);

    [[nodiscard]] uint32_t count() const noexcept { return (uint32_t) entries.size(); }
    [[nodiscard]] bool info (uint32_t index, clap_param_info_t&) const;
    [[nodiscard]] bool value (clap_id, double& plain) const;
    [[nodiscard]] bool toText (clap_id, double plain, char* text, uint32_t size) const;
    [[nodiscard]] bool fromText (clap_id, const char* text, double& plain) const;

    /** Applies a value event from the host; anything unusable (an unknown id, a value
        that is not finite or outside the range) changes nothing. */
    void apply (const clap_event_param_value_t&);

    [[nodiscard]] bool isBypassed() const noexcept { return bypass->get(); }
    void setBypassed (bool shouldBeBypassed) { *bypass = shouldBeBypassed; }

    /** The CLAP id of the parameter at the processor's index, or of the Bypass for -1. */
    [[nodiscard]] clap_id idOfIndex (int processorIndex) const noexcept;

    /** True while the host's own values are being applied on this thread (its events,
        a state it loads): changes it made, not ones to report back to it. */
    [[nodiscard]] static bool isApplyingHostValue() noexcept;

    /** Marks the changes made on this thread while it lives as the host's own. */
    class ScopedHostChange
    {
    public:
        ScopedHostChange() noexcept;
        ~ScopedHostChange() noexcept;
        ScopedHostChange (const ScopedHostChange&) = delete;
        ScopedHostChange& operator= (const ScopedHostChange&) = delete;

    private:
        bool previous;
    };

    /** The VST3 wrapper's id for a parameter id: the hash of its text, bit 31 cleared. */
    [[nodiscard]] static clap_id idFor (const juce::String& parameterId) noexcept;

private:
    struct Entry
    {
        clap_id id;
        juce::RangedAudioParameter* parameter;
    };

    [[nodiscard]] const Entry* find (clap_id) const noexcept;

    std::unique_ptr<juce::AudioParameterBool> bypass;
    std::vector<Entry> entries;
};
} // namespace vellotrax::clap
