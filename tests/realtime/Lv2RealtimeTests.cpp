// The built LV2 bundle instantiated through lilv as an LV2 host does: the wrapper's run
// is real-time code while the host sends parameter changes (patch:Set) and tempo
// (time:Position) inside blocks, toggles the enabled port, and saves and restores
// states on its main thread.

#include "lv2/Lv2Instance.h"
#include "plugin/Parameters.h"
#include "realtime/Session.h"

#include <lv2/patch/patch.h>
#include <lv2/time/time.h>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

using namespace vellotrax::test;
using namespace vellotrax::test::realtime;

namespace
{
constexpr uint32_t enabledPort = 8; // lv2:enabled: the host's bypass

struct Lv2Ranges
{
    const char* id;
    float min, max;
};

constexpr Lv2Ranges parameters[] { { vellotrax::ParameterIds::drubb, 0.0f, 100.0f },
                                   { vellotrax::ParameterIds::flek, 0.0f, 100.0f },
                                   { vellotrax::ParameterIds::squeeze, 0.0f, 100.0f },
                                   { vellotrax::ParameterIds::tilt, -100.0f, 100.0f } };

/** A patch:Set of one parameter, at a frame of the block. */
void forgeSet (LV2_Atom_Forge& forge, Lv2Instance& plugin, uint32_t frame, const char* id, float value)
{
    lv2_atom_forge_frame_time (&forge, frame);
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_object (&forge, &object, 0, plugin.uridOf (LV2_PATCH__Set));
    lv2_atom_forge_key (&forge, plugin.uridOf (LV2_PATCH__property));
    lv2_atom_forge_urid (&forge, plugin.uridOf (std::string ("urn:korve:vellotrax:") + id));
    lv2_atom_forge_key (&forge, plugin.uridOf (LV2_PATCH__value));
    lv2_atom_forge_float (&forge, value);
    lv2_atom_forge_pop (&forge, &object);
}

void forgeTempo (LV2_Atom_Forge& forge, Lv2Instance& plugin, double tempo)
{
    lv2_atom_forge_frame_time (&forge, 0);
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_object (&forge, &object, 0, plugin.uridOf (LV2_TIME__Position));
    lv2_atom_forge_key (&forge, plugin.uridOf (LV2_TIME__speed));
    lv2_atom_forge_float (&forge, 1.0f);
    lv2_atom_forge_key (&forge, plugin.uridOf (LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float (&forge, (float) tempo);
    lv2_atom_forge_pop (&forge, &object);
}

/** Plays one block with the session's automation and tempo. */
void playBlock (Lv2Instance& plugin, size_t block, uint32_t length)
{
    plugin.setControl (enabledPort, bypassedAt (block) ? 0.0f : 1.0f);
    const std::vector<float> audio (2 * (size_t) length, 0.25f);
    plugin.process (audio, [&] (LV2_Atom_Forge& forge)
    {
        forgeTempo (forge, plugin, tempoAt (block));
        for (const bool secondHalf : { false, true })
            for (size_t p = 0; p < std::size (parameters); ++p)
            {
                const auto& parameter = parameters[p];
                const auto value = parameter.min + (float) automation (block, p, secondHalf) * (parameter.max - parameter.min);
                forgeSet (forge, plugin, secondHalf ? length / 2 : 0, parameter.id, value);
            }
    });
}
} // namespace

TEST (RealtimeLv2, ASessionPlaysWithNothingBlockingOnTheAudioThread)
{
    const Lv2Bundle bundle (juce::File (VELLOTRAX_LV2_BINARY).getParentDirectory().getFullPathName().toStdString());
    Lv2Instance plugin (bundle, 48000.0, (int32_t) maxBlock);
    ASSERT_TRUE (plugin.valid());

    // Presets the host keeps: states of other settings, saved before the session.
    std::vector<std::string> presets;
    for (size_t preset = 0; preset < 3; ++preset)
    {
        playBlock (plugin, preset * 40 + 1, 64);
        presets.push_back (plugin.savedStateString());
    }

    // The host never hands run more than its stated maximum: the longer block is left out.
    auto lengths = blockLengths();
    lengths.pop_back();
    size_t loads = 0;
    playWhile ([&]
    {
        for (size_t block = 0; block < lengths.size(); ++block)
            playBlock (plugin, block, lengths[block]);
    },
    [&]
    {
        EXPECT_EQ (plugin.restoreStateString (presets[loads++ % presets.size()]), LV2_STATE_SUCCESS);
        EXPECT_FALSE (plugin.savedStateString().empty());
    });
    EXPECT_GT (loads, 0u);
}
