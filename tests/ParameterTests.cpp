/*
 * Checks the plugin's parameters against parameterTable, in the index order that getParameters
 * returns. Beyond the table values, the tests cover the range's step and skew, the flags a host
 * reads, the mapping of normalised 0.5 to the range's middle, and value text rounded to the
 * nearest whole number with halves going to even. They also cover typed text, which is parsed,
 * clamped to the range, and read as 0 when it holds no number. Each test builds its own
 * VellotraxAudioProcessor, so no value set in one case carries into the next.
 */
#include "TestHelpers.h"
#include "plugin/Parameters.h"

#include <gtest/gtest.h>

using namespace vellotrax;
using namespace vellotrax::test;

namespace
{
struct ParameterRow
{
    // Start, end and default are plain values in the parameter's own units, not normalised 0 to 1.
    const char* id;
    const char* name;
    float start, end, defaultValue;
};

// The order must match the processor's parameter indices, because MatchTheTableInIndexOrder
// indexes both by i.
constexpr ParameterRow parameterTable[] {
    { "DRUBB", "Drubb", 0.0f, 100.0f, 35.0f },
    { "FLEK", "Flek", 0.0f, 100.0f, 20.0f },
    { "SQUEEZE", "Squeeze", 0.0f, 100.0f, 30.0f },
    { "TILT", "Tilt", -100.0f, 100.0f, 0.0f },
};
} // namespace

TEST (Parameters, MatchTheTableInIndexOrder)
{
    VellotraxAudioProcessor processor;
    const auto& params = processor.getParameters();
    // The ASSERT keeps the indexing loop below within the processor's list.
    ASSERT_EQ (params.size(), 4);

    for (int i = 0; i < 4; ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        // A parameter that is not an AudioParameterFloat fails the cast. The test then stops
        // before dereferencing the null pointer.
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), "%");
        EXPECT_EQ (p->range.start, row.start);
        EXPECT_EQ (p->range.end, row.end);
        // An interval of 0.1 snaps values to tenths. HostSeesValueTextOfTheSnappedValue relies on
        // this.
        EXPECT_EQ (p->range.interval, 0.1f);
        EXPECT_EQ (p->range.skew, 1.0f);
        EXPECT_FALSE (p->range.symmetricSkew);
        EXPECT_EQ (p->get(), row.defaultValue);
        // The stored default and the normalised default must convert to the same plain value.
        EXPECT_EQ (p->convertFrom0to1 (params[i]->getDefaultValue()), row.defaultValue);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (params[i]->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
    }
}

TEST (Parameters, NormalisedHalfIsTheMiddleOfTheRange)
{
    VellotraxAudioProcessor processor;
    // With a skew of 1 the mapping is linear. For example, 0.5 gives 50 for 0 to 100 and 0 for
    // TILT.
    for (const auto& row : parameterTable)
        EXPECT_EQ (parameter (processor, row.id).convertFrom0to1 (0.5f), (row.start + row.end) / 2) << row.id;
}

TEST (Parameters, ValueTextIsTheNearestWholeNumberHalvesToEven)
{
    // 35.5 and 36.5 both give "36", and -12.5 gives "-12". -0.4 gives "0" rather than "-0".
    const std::pair<float, const char*> cases[] {
        { 35.0f, "35" }, { 35.5f, "36" }, { 36.5f, "36" }, { -12.5f, "-12" }, { -13.5f, "-14" },
        { -0.4f, "0" }, { -100.0f, "-100" }, { 35.6f, "36" }, { 35.4f, "35" }, { 2.5f, "2" }, { 3.5f, "4" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (percentText (value, 100), text) << value;

    // A maximum length of 1 still yields the full three characters.
    EXPECT_EQ (percentText (100.0f, 1), "100") << "the maximum length is ignored";
}

TEST (Parameters, HostSeesValueTextOfTheSnappedValue)
{
    VellotraxAudioProcessor processor;
    auto& drubb = parameter (processor, "DRUBB");
    // 35.6 survives the 0.1 snap and prints as "36".
    EXPECT_EQ (drubb.getText (drubb.convertTo0to1 (35.6f), 100), "36");
    EXPECT_EQ (drubb.getText (drubb.getDefaultValue(), 100), "35");
}

TEST (Parameters, TypedTextSetsTheClampedValue)
{
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };
    // A unit suffix is ignored and out-of-range numbers are clamped. TILT's "abc" gives 0, the
    // middle of its range rather than its start, so text without a number reads as 0 before
    // clamping.
    const Case cases[] {
        { "DRUBB", "42 %", 42.0f },
        { "DRUBB", "150", 100.0f },
        { "DRUBB", "-5", 0.0f },
        { "DRUBB", "abc", 0.0f },
        { "TILT", "-250", -100.0f },
        { "TILT", "abc", 0.0f },
        { "DRUBB", "inf", 100.0f },
        { "DRUBB", "1e999", 100.0f },
        // Text the framework reads as not-a-number counts as text without a number.
        { "DRUBB", "nan", 0.0f },
        { "DRUBB", "NaN %", 0.0f },
        { "TILT", "nano", 0.0f },
    };

    for (const auto& c : cases)
    {
        VellotraxAudioProcessor processor;
        auto& param = parameter (processor, c.id);
        // getValueForText returns a normalised value, which setValueNotifyingHost then stores.
        param.setValueNotifyingHost (param.getValueForText (c.text));
        EXPECT_EQ (parameterValue (processor, c.id), c.expected) << c.id << " \"" << c.text << "\"";
    }
}
