/*
 * Presents the processor's parameters to a CLAP host. There is one Entry per ranged parameter, in
 * the processor's order, and the wrapper's own Bypass is appended last, so a processor index
 * equals an entry index. Host values are plain values in each parameter's range; they pass through
 * convertTo0to1 and convertFrom0to1 to the normalised values the framework stores. A thread-local
 * flag, set by ScopedHostChange, lets listeners tell the host's own changes from others.
 */
#include "plugin/clap/ClapParameters.h"

#include <cmath>
#include <utility>

namespace vellotrax::clap
{
namespace
{
    // Initial-exec: the first use on a host's audio thread must not allocate the module's
    // thread-local block there.
    thread_local bool applyingHostValue [[gnu::tls_model ("initial-exec")]] = false;

    // Nothing is written into a zero-sized buffer.
    void copyText (const juce::String& text, char* destination, uint32_t size)
    {
        if (size > 0)
            text.copyToUTF8 (destination, size);
    }

    [[nodiscard]] double toPlain (const juce::RangedAudioParameter& p, float normalised)
    {
        return (double) p.convertFrom0to1 (normalised);
    }
} // namespace

ClapParameters::ClapParameters (juce::AudioProcessor& processor)
    : bypass (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "byps", 1 }, "Bypass", false))
{
    // Parameters that are not ranged get no entry.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            entries.push_back ({ idFor (ranged->getParameterID()), ranged });

    entries.push_back ({ bypassId, bypass.get() });
}

clap_id ClapParameters::idFor (const juce::String& parameterId) noexcept
{
    // hashCode gives a signed int; masking clears bit 31. Two texts with the same hash share an
    // id, and find then returns the earlier entry.
    return (clap_id) parameterId.hashCode() & 0x7fffffffu;
}

bool ClapParameters::isApplyingHostValue() noexcept
{
    return applyingHostValue;
}

// std::exchange keeps the earlier flag, so when scopes nest, the inner destructor restores true
// rather than false.
ClapParameters::ScopedHostChange::ScopedHostChange() noexcept : previous (std::exchange (applyingHostValue, true)) {}

ClapParameters::ScopedHostChange::~ScopedHostChange() noexcept
{
    applyingHostValue = previous;
}

const ClapParameters::Entry* ClapParameters::find (clap_id id) const noexcept
{
    for (const auto& e : entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

clap_id ClapParameters::idOfIndex (int processorIndex) const noexcept
{
    // Bypass is last, so size minus one is the processor count. With 3 parameters the size is 4:
    // indices 0 to 2 map to their own ids, and 3 or -1 give bypassId.
    return processorIndex >= 0 && processorIndex < (int) entries.size() - 1 ? entries[(size_t) processorIndex].id : bypassId;
}

bool ClapParameters::info (uint32_t index, clap_param_info_t& result) const
{
    if (index >= entries.size())
        return false;

    const auto& e = entries[index];
    const auto& range = e.parameter->getNormalisableRange();
    // Zeroing leaves the fields this code does not set, such as the cookie and module, empty.
    result = {};
    result.id = e.id;
    result.flags = CLAP_PARAM_IS_AUTOMATABLE | (e.id == bypassId ? CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED : 0u);
    // The name is capped at one character less than the buffer, leaving room for the terminator.
    copyText (e.parameter->getName (CLAP_NAME_SIZE - 1), result.name, CLAP_NAME_SIZE);
    result.min_value = (double) range.start;
    result.max_value = (double) range.end;
    result.default_value = toPlain (*e.parameter, e.parameter->getDefaultValue());
    return true;
}

bool ClapParameters::value (clap_id id, double& plain) const
{
    const auto* e = find (id);
    if (e == nullptr)
        return false;
    plain = toPlain (*e->parameter, e->parameter->getValue());
    return true;
}

bool ClapParameters::toText (clap_id id, double plain, char* text, uint32_t size) const
{
    const auto* e = find (id);
    if (e == nullptr || text == nullptr || size == 0 || ! std::isfinite (plain))
        return false;
    // Non-finite values were refused above, so the float cast and normalisation see a real number.
    const auto normalised = e->parameter->convertTo0to1 ((float) plain);
    copyText (e->parameter->getText (normalised, (int) size - 1), text, size);
    return true;
}

bool ClapParameters::fromText (clap_id id, const char* text, double& plain) const
{
    const auto* e = find (id);
    if (e == nullptr || text == nullptr)
        return false;
    // getValueForText yields a normalised value, which is converted back to plain for the host.
    plain = toPlain (*e->parameter, e->parameter->getValueForText (juce::String::fromUTF8 (text)));
    return true;
}

void ClapParameters::apply (const clap_event_param_value_t& event)
{
    const auto* e = find (event.param_id);
    if (e == nullptr || ! std::isfinite (event.value))
        return;

    const auto& range = e->parameter->getNormalisableRange();
    // The check is on the plain value, against the parameter's own start and end.
    if (event.value < (double) range.start || event.value > (double) range.end)
        return;

    // As the VST3 wrapper applies a host's change: only when it changes the value.
    const auto normalised = e->parameter->convertTo0to1 ((float) event.value);
    // An unchanged value sends no notification, so no listener fires.
    if (juce::approximatelyEqual (e->parameter->getValue(), normalised))
        return;

    // The scope must span setValueNotifyingHost, so that queueOutgoing sees the flag and does not
    // echo the host's change back.
    const ScopedHostChange fromHost;
    e->parameter->setValueNotifyingHost (normalised);
}
} // namespace vellotrax::clap
