// Arbitrary bytes as a .vstpreset file, read by the VST3 SDK's preset reader as hosts
// read it and handed to the built bundle's component (its state chunk through
// IComponent::setState): nothing may crash or hang, and whatever the component then
// saves restores our settings within their ranges.

#include "FuzzChecks.h"
#include "host/LoadedModule.h"

#include <public.sdk/source/vst/vstpresetfile.h>

#include <cstdlib>

namespace
{
const vellotrax::test::LoadedModule* bundle = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The parameter tree needs a message manager; it is never shut down (see the state fuzzer).
    juce::initialiseJuce_GUI();
    bundle = new vellotrax::test::LoadedModule();
    if (bundle->factory == nullptr)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto* component = bundle->createComponent();
    Steinberg::PClassInfo info {};
    bundle->factory->getClassInfo (0, &info);

    vellotrax::test::ByteStream file (std::string (reinterpret_cast<const char*> (data), size)), saved;
    Steinberg::Vst::PresetFile::loadPreset (&file, Steinberg::FUID::fromTUID (info.cid), component);
    component->getState (&saved);
    component->release();

    // The component's state starts with our blob; the wrapper's suffix follows it.
    vellotrax::VellotraxAudioProcessor processor;
    processor.setStateInformation (saved.bytes.data(), (int) saved.bytes.size());
    if (! vellotrax::fuzz::withinRanges (processor))
        std::abort();

    return 0;
}
