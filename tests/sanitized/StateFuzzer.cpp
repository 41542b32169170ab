// Arbitrary bytes as saved state, to the processor, through the whole VST3 path of
// the built bundle (IComponent::setState, the wrapper's own suffix included), through
// its LV2 state interface (as the StateString text itself, so that the seeds' real
// StateStrings get damaged, and well encoded) and through the built CLAP module's state
// extension (in pieces of the input's choosing): nothing may crash, every parameter
// stays in its range, and whatever state results saves and restores to the same. The
// LV2 and CLAP instances also process a block after each restore.

#include "FuzzChecks.h"
#include "clap/ClapInstance.h"
#include "host/LoadedModule.h"
#include "lv2/Lv2Instance.h"
#include "plugin/PluginProcessor.h"

#include <cstdlib>
#include <cstring>

namespace
{
using vellotrax::fuzz::values;
using vellotrax::fuzz::withinRanges;

const vellotrax::test::LoadedModule* bundle = nullptr;
vellotrax::test::Lv2Instance* lv2 = nullptr;
vellotrax::test::ClapInstance* clap = nullptr;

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

/** Restores a StateString into the live LV2 instance, processes a block, and checks what it saves then. */
void restoreThroughLv2 (const std::string& stateString)
{
    lv2->restoreStateString (stateString);

    std::vector<float> block (2 * 512);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (i % 64 < 4) ? 0.9f : 0.0f;
    for (const float x : lv2->process (block))
        if (! std::isfinite (x))
            std::abort();

    const auto saved = lv2->savedStateString();
    juce::MemoryBlock blob;
    if (! blob.fromBase64Encoding (saved))
        std::abort();
    vellotrax::VellotraxAudioProcessor fromLv2;
    fromLv2.setStateInformation (blob.getData(), (int) blob.getSize());
    if (! withinRanges (fromLv2))
        std::abort();
    lv2->restoreStateString (saved);
    if (lv2->savedStateString() != saved)
        std::abort();
}
/** Loads bytes into the live CLAP instance, `chunk` bytes a read, processes a block, and
    checks what it saves then. */
void restoreThroughClap (const std::string& bytes, size_t chunk)
{
    clap->load (bytes, chunk);

    std::vector<float> block (2 * 512);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (i % 64 < 4) ? 0.9f : 0.0f;
    if (clap->process (block, 2) != CLAP_PROCESS_CONTINUE)
        std::abort();
    for (const float x : block)
        if (! std::isfinite (x))
            std::abort();

    const auto saved = clap->save();
    if (! saved)
        std::abort();
    vellotrax::VellotraxAudioProcessor fromClap;
    fromClap.setStateInformation (saved->data(), (int) saved->size());
    if (! withinRanges (fromClap) || ! clap->load (*saved) || clap->save() != saved)
        std::abort();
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
    lv2 = new vellotrax::test::Lv2Instance (*new vellotrax::test::Lv2Bundle (VELLOTRAX_LV2_BUNDLE), 48000.0, 512);
    if (! lv2->valid())
        std::abort();
    clap = new vellotrax::test::ClapInstance (*new vellotrax::ClapModule (VELLOTRAX_CLAP_BINARY));
    if (! clap->valid() || ! clap->activate (48000.0, 1, 512))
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

    const std::string bytes (reinterpret_cast<const char*> (data), size);
    restoreThroughLv2 (bytes);
    restoreThroughLv2 (juce::MemoryBlock (data, size).toBase64Encoding().toStdString());
    restoreThroughClap (bytes, size > 0 ? 1 + data[size - 1] % 64u : 1);

    // A length written before the rest of the input, well encoded: damage to the length
    // alone, which the verbatim text rarely reaches by mutation. The first byte picks a
    // length near the true one (by the second byte) or any 64-bit one (the next eight).
    if (size >= 9)
    {
        const auto restSize = (int64_t) size - 9;
        int64_t claimed = 0;
        std::memcpy (&claimed, data + 1, sizeof claimed);
        if (data[0] % 2 == 0)
            claimed = restSize + (int8_t) data[1];
        const auto rest = juce::MemoryBlock (data + 9, (size_t) restSize).toBase64Encoding();
        restoreThroughLv2 (std::to_string (claimed) + "." + rest.fromFirstOccurrenceOf (".", false, false).toStdString());
    }

    return 0;
}
