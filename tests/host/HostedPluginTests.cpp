// The built bundle as a DAW sees it, through the framework's VST3 hosting.

#include "TestHelpers.h"
#include "XSettingsBytes.h"
#include "host/DesktopPublisher.h"
#include "host/HostedInstance.h"
#include "tools/DemoLoop.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>

using namespace vellotrax;
using namespace vellotrax::test;

namespace
{
constexpr double rate = hostRate;
constexpr int blockSize = hostBlockSize;

/** The VST3 parameter ID a host sees for a parameter ID text. */
juce::String vst3Id (const char* id)
{
    // Folds each byte in as h = 31·h + byte with 32-bit wraparound, then clears the top bit so the
    // ID is a non-negative 31-bit number. For "AB", h = 65, then 31·65 + 66 = 2081, so the text is
    // "2081".
    uint32_t h = 0;
    for (const char* c = id; *c != 0; ++c)
        h = 31u * h + (uint32_t) (unsigned char) *c;
    return juce::String (h & 0x7fffffffu);
}

// Two channels of a sawtooth that restarts every 512 samples. Channel 0 rises from 0 in steps of
// 1/1024, and channel 1 runs 0.25 lower. Sample 600 of channel 1 is 88/1024 − 0.25 = −0.1640625.
// No two samples within one cycle are equal, so a shift by 48 shows.
juce::AudioBuffer<float> ramp (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, (float) (i % 512) / 1024.0f - 0.25f * (float) c);
    return buffer;
}
} // namespace

TEST (HostedPlugin, ListsFourParametersAndBypass)
{
    const auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "VELLOTRAX");

    // The expected name, normalised default and default display text for each of the first four
    // parameters, in the order the host lists them.
    struct Row
    {
        const char* id;
        const char* name;
        float defaultValue;
        const char* defaultText;
    };
    // TILT's default of 0.5 reads as "0", the midpoint of its range; the others read as their
    // default times 100, so 0.35 shows as "35".
    const Row rows[] { { "DRUBB", "Drubb", 0.35f, "35" }, { "FLEK", "Flek", 0.2f, "20" },
                       { "SQUEEZE", "Squeeze", 0.3f, "30" }, { "TILT", "Tilt", 0.5f, "0" } };

    const auto& params = plugin->getParameters();
    // Four parameters plus the bypass at index 4; the count of 5 also shows that nothing else is
    // exposed.
    ASSERT_EQ (params.size(), 5);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (rows[i].id);
        // ASSERT_NE leaves the whole test, not just this row, when the cast fails.
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (100), rows[i].name);
        EXPECT_EQ (p->getLabel(), "%");
        EXPECT_NEAR (p->getDefaultValue(), rows[i].defaultValue, 1e-6f);
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), rows[i].defaultText);
        // The host identifies each parameter by this number, so it must equal the hash of the ID
        // text.
        EXPECT_EQ (p->getParameterID(), vst3Id (rows[i].id));
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isDiscrete()) << "step count 0: continuous";
    }
    EXPECT_EQ (params[4]->getName (100), "Bypass");
    // Identity, not just the name: the bypass the wrapper reports must be the listed parameter
    // itself.
    EXPECT_EQ (plugin->getBypassParameter(), params[4]);
}

TEST (HostedPlugin, ReportsLatencyOnceActive)
{
    const auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    // 48 samples, the same delay the bypass test below checks the output for.
    EXPECT_EQ (plugin->getLatencySamples(), 48);
}

TEST (HostedPlugin, BypassDelaysTheInputByTheLatency)
{
    const auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    // With bypass on, the output must be the input delayed by exactly the latency.
    plugin->getBypassParameter()->setValueNotifyingHost (1.0f);

    const auto input = ramp (4 * blockSize);
    auto audio = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        // A view onto samples start to start + blockSize of audio, so processBlock rewrites audio
        // in place. The four blocks run in order on one instance, which lets the delay carry
        // across block edges.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, blockSize);
        plugin->processBlock (block, midi);
    }
    // The first 48 samples hold whatever the delay starts with and are not checked. Only channel 1
    // is compared, exactly, sample by sample.
    for (int i = 48; i < audio.getNumSamples(); ++i)
        ASSERT_EQ (audio.getSample (1, i), input.getSample (1, i - 48)) << i;
}

TEST (HostedPlugin, ABlockLongerThanThePluginHoldsSoundsLikeItsHalves)
{
    // The framework's hosting prepares the plug-in for the block length it asks for, more
    // than the plug-in's limit of 65536, and then sends blocks that long.
    constexpr int longBlock = 131072;
    // The loop is resized to longBlock, keeping its start. Both instances get copies of this one
    // buffer, so any difference can only come from how the block is split.
    auto input = makeDemoLoop (rate, 133.0, 3);
    input.setSize (2, longBlock, true);
    FixedTempoPlayHead playHead (133.0);

    // The processing path and the bypass path must each give the same result whether the block is
    // whole or split.
    for (const bool bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "processing");
        // Two fresh instances per pass, so neither carries state from the other's processing.
        const std::unique_ptr<juce::AudioPluginInstance> plugins[] { loadBundle(), loadBundle() };
        for (const auto& plugin : plugins)
        {
            ASSERT_NE (plugin, nullptr);
            plugin->getBypassParameter()->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
            plugin->setPlayHead (&playHead);
            // Prepared for 131072 samples, twice the plug-in's limit.
            plugin->prepareToPlay (rate, longBlock);
        }

        auto whole = input, halves = input;
        juce::MidiBuffer midi;
        plugins[0]->processBlock (whole, midi);
        // Two views of 65536 samples each, processed in order by the second instance.
        for (int start = 0; start < longBlock; start += longBlock / 2)
        {
            juce::AudioBuffer<float> half (halves.getArrayOfWritePointers(), 2, start, longBlock / 2);
            plugins[1]->processBlock (half, midi);
        }
        // The outputs must be equal bit for bit, and the magnitude check keeps two silent outputs
        // from passing.
        EXPECT_TRUE (identical (whole, halves));
        EXPECT_GT (whole.getMagnitude (0, longBlock), 0.1f);
    }
}

TEST (HostedPlugin, StateRoundTripsThroughTheHost)
{
    const auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    auto& params = plugin->getParameters();
    const float chosen[] { 0.123f, 0.9f, 0.0f, 0.25f };
    for (int i = 0; i < 4; ++i)
        params[i]->setValueNotifyingHost (chosen[i]);

    juce::MemoryBlock state;
    // The wrapper's whole state: an XML document in JUCE's binary form, whose IComponent element
    // holds the component state in base64.
    plugin->getStateInformation (state);

    // The component's state is our blob, then the wrapper's own suffix.
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (hostXml, nullptr);
    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (hostXml->getChildElementAllSubText ("IComponent", {})));
    const auto* bytes = static_cast<const char*> (component.getData());
    ASSERT_GT (component.getSize(), 8u);
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    // blobSize counts the 4 magic bytes, the 4-byte little-endian length, that many payload bytes
    // and one final byte. With a length of 100 it is 109: byte 108 must be 0, and bytes 109 to 116
    // are the 8 zeros checked next.
    const auto blobSize = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4) + 9;
    // Room for the blob, 8 zero bytes and the 15-character suffix, so that every read below stays
    // inside the block.
    ASSERT_GT (component.getSize(), blobSize + 8 + 15);
    EXPECT_EQ (bytes[blobSize - 1], 0);
    EXPECT_EQ (std::string (bytes + blobSize, 8), std::string (8, '\0'));
    EXPECT_EQ (std::string (bytes + component.getSize() - 15, 15), "JUCEPrivateData");

    std::vector<juce::String> before;
    for (int i = 0; i < 4; ++i)
        before.push_back (params[i]->getCurrentValueAsText());

    for (int i = 0; i < 4; ++i)
        params[i]->setValueNotifyingHost (0.77f);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (params[i]->getCurrentValueAsText(), before[(size_t) i]) << i;
    // An absolute check on top of the round trip: DRUBB set to 0.123 shows as 12.
    EXPECT_EQ (params[0]->getCurrentValueAsText(), "12");
}

TEST (HostedPlugin, SoundsExactlyLikeTheProcessorInProcess)
{
    const auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    VellotraxAudioProcessor reference;
    // The in-process reference has two inputs and two outputs at the rate and block length that
    // the loop below cuts blocks with.
    reference.setPlayConfigDetails (2, 2, rate, blockSize);
    reference.prepareToPlay (rate, blockSize);

    FixedTempoPlayHead playHead (133.0);
    // One play head is shared by both, so both see the same tempo of 133.
    plugin->setPlayHead (&playHead);
    reference.setPlayHead (&playHead);

    auto hosted = makeDemoLoop (rate, 133.0, 2);
    auto inProcess = hosted;
    juce::MidiBuffer midi;
    // Whole blocks only. A tail shorter than blockSize stays unprocessed in both buffers, so it
    // still compares equal.
    const int blocks = hosted.getNumSamples() / blockSize;
    for (int b = 0; b < blocks; ++b)
    {
        // Automation: every parameter moves now and then, TILT on every block.
        const float values[] { (float) (b % 7) / 6.0f, (float) (b % 5) / 4.0f, (float) (b % 3) / 2.0f, (float) (b % 50) / 49.0f };
        // Each value goes to both instances before the same block. DRUBB steps through 0, 1/6 … 1
        // every 7 blocks, while TILT's b % 50 / 49 moves on every block; block 10 gives 10/49 ≈
        // 0.204.
        for (int i = 0; i < 4; ++i)
        {
            plugin->getParameters()[i]->setValueNotifyingHost (values[i]);
            reference.getParameters()[i]->setValueNotifyingHost (values[i]);
        }
        // Views into the two buffers, so each processBlock writes its output back in place.
        juce::AudioBuffer<float> a (hosted.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
        juce::AudioBuffer<float> r (inProcess.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
        plugin->processBlock (a, midi);
        reference.processBlock (r, midi);
    }
    EXPECT_TRUE (identical (hosted, inProcess));
    EXPECT_GT (hosted.getMagnitude (0, hosted.getNumSamples()), 0.1f);
}

namespace
{
struct ViewCase
{
    const char* chosen; // nothing: no settings file
    // When unset, the host never calls setScaleFactor; a set value is passed on as given.
    std::optional<float> hostScale;
    // The width and height the view must report once it shows.
    int width, height;
};

/** Opens the plug-in's view as a host does, with a size chosen beforehand and the host's
    scale, and checks the size the view reports. */
void expectViewSizes (std::initializer_list<ViewCase> cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.chosen) + " at " + juce::String (c.hostScale.value_or (0.0f)));
        // A fresh config folder per case, so one case's chosen size never reaches the next.
        const ScopedConfigFolder config;
        if (c.chosen != nullptr)
            config.writeSizeSettings (ScopedConfigFolder::sizeSettingsText (c.chosen));

        const auto plugin = loadBundle();
        ASSERT_NE (plugin, nullptr);
        // Declared after plugin, so the editor is destroyed before the plug-in that made it.
        const std::unique_ptr<juce::AudioProcessorEditor> view (plugin->createEditor());
        ASSERT_NE (view, nullptr);
        // The scale is set before the view goes on the desktop, so the size it reports on showing
        // must already include it.
        if (c.hostScale)
            view->setScaleFactor (*c.hostScale);

        // The hosting window attaches the plug-in's view once it shows on the desktop,
        // and then takes the size the view reports.
        view->addToDesktop (0);
        // Off then on guarantees a real change to visible, since setVisible does nothing when the
        // state is unchanged.
        view->setVisible (false);
        view->setVisible (true);
        deliverPendingMessages();
        EXPECT_EQ (view->getWidth(), c.width);
        EXPECT_EQ (view->getHeight(), c.height);
        // The size is fixed; the host cannot drag the view to another.
        EXPECT_FALSE (view->isResizable());
    }
}
} // namespace

TEST (HostedPlugin, ViewIsTheChosenSizeTimesTheHostsScale)
{
    // The base is 480×404, times the chosen percentage, times the host scale. "150" at 2.0 gives
    // 480·1.5·2 = 1440 by 404·1.5·2 = 1212. "broken" falls back to 100 %, so at 1.5 it gives
    // 720×606.
    expectViewSizes ({
        { nullptr, std::nullopt, 480, 404 }, { "150", std::nullopt, 720, 606 }, { "200", std::nullopt, 960, 808 },
        { nullptr, 1.25f, 600, 505 },        { nullptr, 2.0f, 960, 808 },        { "150", 2.0f, 1440, 1212 },
        { "200", 1.5f, 1440, 1212 },         { "broken", 1.5f, 720, 606 },
    });
}

// Run by the test hidpi-desktop alone, on a virtual display of 192 dpi: a 200 % desktop.
TEST (HiDpiDesktop, ViewFollowsTheDesktopWhereTheHostDoesNotScale)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    // At 192 dpi the desktop is 200 %. 144 dpi (150 %) is the lowest accepted, so a run on an
    // ordinary 96 dpi display fails here instead of on the sizes.
    ASSERT_GE (display->dpi, 144.0) << "needs a 200 % display: ctest -R hidpi-desktop";

    // With no host scale, the desktop's 200 % doubles 480×404. A host scale other than 1 replaces
    // the desktop's instead of multiplying it, so 2.0 still gives 960×808 and 1.25 gives 600×505.
    expectViewSizes ({
        { nullptr, std::nullopt, 960, 808 }, // follows the desktop
        { nullptr, 1.0f, 960, 808 },         // a host scale of 1 scales nothing
        { nullptr, 2.0f, 960, 808 },         // the host scales: 100 % of its 2
        { nullptr, 1.25f, 600, 505 },
        { "150", std::nullopt, 720, 606 },   // a choice holds on every desktop
        { "broken", std::nullopt, 960, 808 },
    });
}

// Run by the test published-scale alone, on a virtual display of its own at 96 dpi, so that
// what it publishes there reaches no other test.
TEST (PublishedScale, ViewFollowsTheScaleTheDesktopPublishes)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    // Below 120 dpi, so any scale the view picks up can only come from what this test publishes.
    ASSERT_LT (display->dpi, 120.0) << "needs a 100 % display: ctest -R published-scale";

    // Xft/DPI counts in 1/1024 dpi, so 192 · 1024 means 192 dpi, twice 96; the window scaling
    // factor of 2 says the same.
    const auto both200 = XSettingsBytes().integer ("Xft/DPI", 192 * 1024).integer ("Gdk/WindowScalingFactor", 2);
    struct Case
    {
        const char* what;
        const char* resources;
        std::vector<unsigned char> settings; // none: no settings daemon
        int width, height;
    };
    // Expected sizes are 480×404 at 100 %, 720×606 at 150 % and 960×808 at 200 %. Cut, damaged or
    // oversized settings must fall back to 100 %, except damage placed after a readable scale,
    // which still gives 200 %.
    const Case cases[] {
        { "nothing published", nullptr, {}, 480, 404 },
        { "xrdb at 200 %", "Xft.antialias:\t1\nXft.dpi:\t192\n", {}, 960, 808 },
        { "xrdb at 150 %", "Xft.dpi:\t144\n", {}, 720, 606 },
        { "XSETTINGS at 200 %", nullptr, both200.data(), 960, 808 },
        { "only the window scale", nullptr, XSettingsBytes().integer ("Gdk/WindowScalingFactor", 2).data(), 960, 808 },
        { "xrdb at 100 %", "Xft.dpi:\t96\n", XSettingsBytes().integer ("Xft/DPI", 96 * 1024).data(), 480, 404 },
        { "a cut header", nullptr, { 0, 0, 0 }, 480, 404 },
        { "damaged after the scale", nullptr, XSettingsBytes (both200).raw ({ 0, 0, 0xff, 0xff }).count (3).data(), 960, 808 },
        { "damaged resources", "Xft.dpi:\t\x01\xff\n", XSettingsBytes().byteOrder (9).integer ("Xft/DPI", 192 * 1024).data(), 480, 404 },
        { "settings beyond 64 KiB", nullptr, XSettingsBytes (both200).string ("Net/Padding", std::string (70000, 'x')).data(), 480, 404 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh publisher per case, declared inside the loop, so its lifetime ends with the
        // case.
        const DesktopPublisher publisher;
        // A case publishes only what it names, and a failed publish ends the test.
        ASSERT_TRUE (c.resources == nullptr || publisher.resources (c.resources));
        ASSERT_TRUE (c.settings.empty() || publisher.settings (c.settings));
        // No chosen size and no host scale, so only the desktop decides.
        expectViewSizes ({ { nullptr, std::nullopt, c.width, c.height } });
    }

    // The user's choice and the host's scale stay above what the desktop publishes.
    const DesktopPublisher publisher;
    // 192 dpi is published, a 200 % desktop, which both cases below must ignore.
    ASSERT_TRUE (publisher.resources ("Xft.dpi:\t192\n"));
    expectViewSizes ({ { "150", std::nullopt, 720, 606 }, { nullptr, 1.5f, 720, 606 } });
}
