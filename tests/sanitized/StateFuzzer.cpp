// Arbitrary bytes as saved state, both to the processor and through the whole
// VST3 path of the built bundle (IComponent::setState, the wrapper's own suffix
// included): nothing may crash, every parameter stays in its range, and whatever
// state results saves and restores to the same.

#include "host/LoadedModule.h"
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <cstdlib>

namespace
{
std::vector<float> values (vellotrax::VellotraxAudioProcessor& p)
{
    std::vector<float> result;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            result.push_back (p.parameters.getRawParameterValue (ranged->getParameterID())->load());
    return result;
}

bool withinRanges (vellotrax::VellotraxAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const float v = p.parameters.getRawParameterValue (ranged->getParameterID())->load();
        const auto& range = ranged->getNormalisableRange();
        if (std::isnan (v) || v < range.start || v > range.end)
            return false;
    }
    return true;
}

const vellotrax::test::LoadedModule* bundle = nullptr;

/** What the bundle's component saves after restoring `bytes`. */
std::string restoreAndSave (std::string bytes)
{
    auto* component = bundle->createComponent();
    vellotrax::test::ByteStream in (std::move (bytes)), out;
    component->setState (&in);
    component->getState (&out);
    component->release();
    return out.bytes;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The parameter tree needs a message manager. Neither it nor the bundle is
    // shut down: at exit, the framework's own statics may already be gone.
    juce::initialiseJuce_GUI();
    bundle = new vellotrax::test::LoadedModule();
    if (bundle->factory == nullptr)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    vellotrax::VellotraxAudioProcessor processor;
    processor.setStateInformation (data, (int) std::min<size_t> (size, 1 << 30));
    if (! withinRanges (processor))
        std::abort();

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    vellotrax::VellotraxAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    if (values (restored) != values (processor))
        std::abort();

    // The whole VST3 path: what the bundle then saves holds values in range and restores to itself.
    const auto bundleSaved = restoreAndSave (std::string (reinterpret_cast<const char*> (data), size));
    vellotrax::VellotraxAudioProcessor fromBundle;
    fromBundle.setStateInformation (bundleSaved.data(), (int) bundleSaved.size());
    if (! withinRanges (fromBundle) || restoreAndSave (bundleSaved) != bundleSaved)
        std::abort();

    return 0;
}
