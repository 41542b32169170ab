// Arbitrary bytes as the files the app and the editor read from the user's home: the
// app's settings, loaded and decoded as the framework's standalone app does at start
// (the plug-in's state from "filterState", the audio set-up's XML from "audioSetup"),
// and the editor-size file. Nothing may crash or hang, every parameter stays in its
// range, and a size read back is one the editor offers.

#include "FuzzChecks.h"
#include "editor/EditorSize.h"

#include <cstdlib>

namespace
{
juce::File home;

void loadAppSettings (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    const juce::PropertiesFile settings (file, options);

    vellotrax::VellotraxAudioProcessor processor;
    juce::MemoryBlock state;
    if (state.fromBase64Encoding (settings.getValue ("filterState")) && state.getSize() > 0)
        processor.setStateInformation (state.getData(), (int) state.getSize());
    if (! vellotrax::fuzz::withinRanges (processor))
        std::abort();

    [[maybe_unused]] const auto audioSetup = settings.getXmlValue ("audioSetup");
    [[maybe_unused]] const auto muted = settings.getBoolValue ("shouldMuteInput", true);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The parameter tree needs a message manager; it is never shut down (see the state fuzzer).
    juce::initialiseJuce_GUI();
    home = juce::File::createTempFile ("vellotrax-settings-fuzz");
    home.createDirectory();
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto appSettings = home.getChildFile ("VELLOTRAX.settings");
    appSettings.replaceWithData (data, size);
    loadAppSettings (appSettings);

    const auto editorSize = vellotrax::EditorSize::settingsFile();
    editorSize.getParentDirectory().createDirectory();
    editorSize.replaceWithData (data, size);
    if (const auto percent = vellotrax::EditorSize::loadChoice(); percent && ! vellotrax::EditorSize::isOffered (*percent))
        std::abort();

    return 0;
}
