// vellotrax-render's --preset and --list-presets.

#include "tools/presets/FactoryPresets.h"
#include "tools/render/RenderOptions.h"

#include <gtest/gtest.h>

using namespace vellotrax;
using namespace vellotrax::render;

namespace
{
// Tests the render tool's parsing of --preset and --list-presets, and where it looks for the
// plug-in bundle by default. parse appends an input name, an output name and a bundle path that
// does not exist, so only the options under test vary. knobsOf reads the four knob values from a
// parse result, or gives four -1s when the result is not RenderOptions, which no case expects. The
// cases show options applied in order: a preset replaces knobs set before it, and knobs after it
// replace single values.
std::array<float, 4> knobsOf (const ParseResult& parsed)
{
    const auto* options = std::get_if<RenderOptions> (&parsed);
    if (options == nullptr)
        return { -1.0f, -1.0f, -1.0f, -1.0f };
    return { options->drubb, options->flek, options->squeeze, options->tilt };
}

ParseResult parse (juce::StringArray args)
{
    args.addArray ({ "in.wav", "out.wav" });
    return parseCommandLine (args, juce::File ("/nowhere/VELLOTRAX.vst3"));
}
} // namespace

TEST (RenderPresetOption, SetsThePresetsValuesAndLaterKnobsOverrideSingleOnes)
{
    // Dereferenced unchecked: the test relies on a preset of this name existing.
    const auto& kick = *findFactoryPreset ("Kick Punch");
    struct Case
    {
        juce::StringArray args;
        std::array<float, 4> knobs;
    };
    // The name matches regardless of case; --flek after the preset replaces only FLEK; --tilt
    // before the preset is overwritten by it; a second preset replaces the first entirely before
    // --drubb sets DRUBB to 1.
    const Case cases[] {
        { { "--preset", "Kick Punch" }, { kick.drubb, kick.flek, kick.squeeze, kick.tilt } },
        { { "--preset", "kick PUNCH" }, { kick.drubb, kick.flek, kick.squeeze, kick.tilt } },
        { { "--preset", "Kick Punch", "--flek", "12.5" }, { kick.drubb, 12.5f, kick.squeeze, kick.tilt } },
        { { "--tilt", "60", "--preset", "Kick Punch" }, { kick.drubb, kick.flek, kick.squeeze, kick.tilt } },
        { { "--preset", "Kick Punch", "--preset", "Dusty Loop", "--drubb", "1" },
          { 1.0f, findFactoryPreset ("Dusty Loop")->flek, findFactoryPreset ("Dusty Loop")->squeeze,
            findFactoryPreset ("Dusty Loop")->tilt } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        EXPECT_EQ (knobsOf (parse (c.args)), c.knobs);
    }
}

TEST (RenderPresetOption, RefusesAnUnknownOrMissingName)
{
    // "Kick" is only part of a name, so names must match in full; a --preset with nothing after it
    // is refused too, and either message must point the user to --list-presets.
    for (const juce::StringArray& args : { juce::StringArray { "--preset", "Kick" }, juce::StringArray { "--preset" } })
    {
        const auto parsed = parseCommandLine (args, {});
        const auto* error = std::get_if<UsageError> (&parsed);
        ASSERT_NE (error, nullptr) << args.joinIntoString (" ");
        EXPECT_TRUE (error->message.contains ("--list-presets")) << error->message;
    }
}

TEST (RenderPresetOption, ListsEveryPresetWithItsValues)
{
    EXPECT_TRUE (std::holds_alternative<PresetListRequest> (parse ({ "--list-presets" })));
    const auto lines = juce::StringArray::fromLines (presetListText().trimEnd());
    // One header line, then one line per preset in factoryPresets() order.
    ASSERT_EQ ((size_t) lines.size(), factoryPresets().size() + 1);
    for (size_t i = 0; i < factoryPresets().size(); ++i)
    {
        const auto& preset = factoryPresets()[i];
        const auto& line = lines[(int) i + 1];
        EXPECT_TRUE (line.startsWith (preset.name)) << line;
        EXPECT_TRUE (line.endsWith (preset.description)) << line;
        // The text between name and description, split on whitespace, must be the four values
        // printed with %g, so 12.5 shows as "12.5" and 80.0 as "80".
        auto numbers = juce::StringArray::fromTokens (
            line.fromFirstOccurrenceOf (preset.name, false, false).upToFirstOccurrenceOf (preset.description, false, false), false);
        numbers.removeEmptyStrings();
        EXPECT_EQ (numbers.joinIntoString (" "), juce::String::formatted ("%g %g %g %g", preset.drubb, preset.flek,
                                                                          preset.squeeze, preset.tilt));
    }
}

TEST (RenderDefaultBundle, TheBuildsOwnFromTheBuildTreeElseTheUsersCopyBeforeTheSystems)
{
    // TemporaryFile only names a path in the temporary folder; createDirectory below makes each
    // bundle folder along with its parents.
    const juce::TemporaryFile scratch;
    const auto root = scratch.getFile();
    const auto user = root.getChildFile ("home/.vst3"), system = root.getChildFile ("usr/lib/vst3");
    const auto build = root.getChildFile ("build/VELLOTRAX.vst3");
    const juce::Array<juce::File> folders { user, system };
    const auto in = [] (const juce::File& folder) { return folder.getChildFile ("VELLOTRAX.vst3"); };

    // Without any copy, the error names the user's folder.
    EXPECT_EQ (defaultPluginBundle (build, folders), in (user));
    // Each step adds a copy that should take priority over the last: the system's, then the
    // user's, then the build tree's own.
    ASSERT_TRUE (in (system).createDirectory());
    EXPECT_EQ (defaultPluginBundle (build, folders), in (system));
    ASSERT_TRUE (in (user).createDirectory());
    EXPECT_EQ (defaultPluginBundle (build, folders), in (user));
    ASSERT_TRUE (build.createDirectory());
    EXPECT_EQ (defaultPluginBundle (build, folders), build);
    root.deleteRecursively();
}
