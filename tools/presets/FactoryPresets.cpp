/*
 * Holds the factory presets in one table, built on first use, and looks a preset up by name. Each
 * row gives a name, a one-line description and the four knob values in percent. findFactoryPreset
 * walks that same table, so the pointer it returns stays valid for the rest of the program.
 */
#include "tools/presets/FactoryPresets.h"

namespace vellotrax
{
// The function-local static is built once, on the first call, and lives until exit.
const std::vector<FactoryPreset>& factoryPresets()
{
    // clang-format off
    static const std::vector<FactoryPreset> presets {
        //  name               description                                                    DRUBB  FLEK  SQUEEZE  TILT
        { "Drum Bus Glue",   "Gentle glue for a drum bus: a little drive, a little lift",     20,    0,    45,      0 },
        { "Kick Punch",      "Hard-hitting kick: strong transient drive, weight below",       85,    0,    20,    -20 },
        { "Dusty Loop",      "A dusty loop with audible crackle on its tails",                45,   85,    45,    -20 },
        { "Room Squeeze",    "Roomy squeeze for overheads: quiet room lifted, light drive",   20,    0,    80,     15 },
        { "Dark Tilt",       "Darkens what the effect adds, the dry hits stay",               40,    0,    30,    -70 },
        { "Snare Crack",     "Bright crack for snares and claps",                             65,   15,    25,     45 },
        { "Parallel Smash",  "Everything up: crushed and lifted, for blending in a send",    100,    0,   100,      0 },
        { "Light Polish",    "Barely there: a touch of drive and air for a finished mix",     15,    0,    15,     20 },
    };
    // clang-format on
    return presets;
}

const FactoryPreset* findFactoryPreset (const juce::String& name)
{
    // A linear scan in table order where the first match wins, so "kick punch" and "KICK PUNCH"
    // both find Kick Punch.
    for (const auto& preset : factoryPresets())
        if (name.equalsIgnoreCase (preset.name))
            return &preset;
    return nullptr;
}
} // namespace vellotrax
