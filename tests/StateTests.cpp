/*
 * Tests saving and restoring the processor's state blob: a 4-byte magic, a 32-bit length written
 * little-endian by MemoryOutputStream::writeInt, the XML text and a zero byte. blob builds such
 * blocks and can be given a false length or magic. paramsXml wraps PARAM children in a root tag,
 * and values reads the four parameters in the order DRUBB, FLEK, SQUEEZE, TILT. The tests check
 * the saved bytes exactly, exact round trips, the order of children, and what a restore changes or
 * keeps for each malformed or hostile blob.
 */
#include "HostileXml.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace vellotrax;
using namespace vellotrax::test;

namespace
{
// The trailing space is part of the text the processor saves, so it must be kept for byte-for-byte
// comparisons.
const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";

std::string child (const char* id, const char* value)
{
    return std::string (R"(<PARAM id=")") + id + R"(" value=")" + value + R"("/>)";
}

/** A state blob around `text`: magic, length (or `length` when given), text, zero byte. */
juce::MemoryBlock blob (const std::string& text, std::optional<uint32_t> length = {}, const char* magic = "VC2!")
{
    juce::MemoryOutputStream out;
    out.write (magic, 4);
    out.writeInt ((int) length.value_or ((uint32_t) text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string paramsXml (const std::string& children, const char* tag = "PARAMS")
{
    return declaration + "<" + tag + ">" + children + "</" + tag + ">";
}

std::array<float, 4> values (VellotraxAudioProcessor& p)
{
    return { parameterValue (p, "DRUBB"), parameterValue (p, "FLEK"), parameterValue (p, "SQUEEZE"), parameterValue (p, "TILT") };
}

void restore (VellotraxAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

std::string savedText (VellotraxAudioProcessor& p)
{
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    // Skips the 8 header bytes and drops the final zero byte, hence size - 9.
    return std::string (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9);
}

constexpr std::array<float, 4> moved { 60.0f, 70.0f, 80.0f, -40.0f };
} // namespace

TEST (State, SaveWritesTheFrameworkBlobByteForByte)
{
    VellotraxAudioProcessor processor;
    setParameter (processor, "TILT", 25.0f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    const auto expected = blob (paramsXml (child ("DRUBB", "35.0") + child ("FLEK", "20.0") + child ("SQUEEZE", "30.0")
                                           + child ("TILT", "25.0")));
    // 193 = 8 header bytes + 184 bytes of text + 1 zero byte.
    EXPECT_EQ (saved.getSize(), 193u);
    EXPECT_EQ (saved, expected);
}

TEST (State, SaveRightAfterConstructionHoldsTheDefaults)
{
    VellotraxAudioProcessor processor;
    EXPECT_EQ (savedText (processor), paramsXml (child ("DRUBB", "35.0") + child ("FLEK", "20.0") + child ("SQUEEZE", "30.0")
                                                  + child ("TILT", "0.0")));
}

TEST (State, RestoreReturnsAllFourValuesExactly)
{
    VellotraxAudioProcessor processor;
    setParameter (processor, "DRUBB", 12.3f);
    setParameter (processor, "TILT", -77.7f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto before = values (processor);

    // Every parameter is moved away from its saved value, so the restore has to bring back each of
    // them.
    for (auto [id, v] : { std::pair { "DRUBB", 1.0f }, { "FLEK", 99.0f }, { "SQUEEZE", 0.0f }, { "TILT", 100.0f } })
        setParameter (processor, id, v);
    restore (processor, saved);
    EXPECT_EQ (values (processor), before);
}

TEST (State, RestoreFollowsTheRulesForEachBlob)
{
    const auto all = child ("DRUBB", "60") + child ("FLEK", "70") + child ("SQUEEZE", "80") + child ("TILT", "-40");
    const auto full = paramsXml (all);
    std::string deep = declaration + "<PARAMS>" + child ("DRUBB", "50");
    // What a parameter holds before the restore: what it keeps where the blob says nothing of it.
    constexpr std::array<float, 4> kept { 11.0f, 22.0f, 33.0f, 44.0f };
    // Opens 100000 nested tags and never closes them; the case below expects such a blob to change
    // nothing.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
        std::array<float, 4> expected;
    };
    // Accepted blobs set the values they name and leave the rest as kept. 250 is clamped to 100,
    // while NaN and text read as 0. A length past the end of the data is still accepted, but a
    // short, zero or top-bit length, a wrong magic, a foreign root or a repeated attribute changes
    // nothing.
    const Case cases[] {
        { "all four", blob (full), moved },
        { "lower-case root", blob (paramsXml (all, "params")), moved },
        { "other root", blob (paramsXml (all, "SETTINGS")), kept },
        { "only DRUBB", blob (paramsXml (child ("DRUBB", "50"))), { 50.0f, kept[1], kept[2], kept[3] } },
        { "value of 250", blob (paramsXml (child ("DRUBB", "250"))), { 100.0f, kept[1], kept[2], kept[3] } },
        { "value of nan", blob (paramsXml (child ("DRUBB", "nan") + child ("TILT", "NaN"))), { 0.0f, kept[1], kept[2], 0.0f } },
        { "text value", blob (paramsXml (child ("SQUEEZE", "loud"))), { kept[0], kept[1], 0.0f, kept[3] } },
        { "8 bytes", juce::MemoryBlock (blob (full).getData(), 8), kept },
        { "permuted magic", blob (full, {}, "CV2!"), kept },
        { "length zero", blob (full, 0u), kept },
        { "length cut short", blob (full, (uint32_t) full.size() - 20), kept },
        { "length past the data", blob (full, (uint32_t) full.size() + 1000), moved },
        { "length with top bit", blob (full, 0x80000000u | (uint32_t) full.size()), kept },
        { "not XML", blob ("this is not XML at all"), kept },
        { "nested 100000 deep", blob (deep), kept },
        { "repeated attribute", blob (paramsXml (R"(<PARAM id="DRUBB" value="70" value="25"/>)")), kept },
        { "instruction inside", blob (paramsXml (child ("DRUBB", "50") + "<?x?>text")), { 50.0f, kept[1], kept[2], kept[3] } },
        { "invalid UTF-8", blob (paramsXml (child ("DRUBB", "50") + "<T>\xff\xff</T>")), { 50.0f, kept[1], kept[2], kept[3] } },
        { "UTF-8 cut short at the end", blob (declaration + "<PARAMS>" + child ("DRUBB", "50") + "<T>\xf0"), kept },
        { "damaged base64 attribute", blob (paramsXml (R"(<PARAM id="DRUBB" value="50" base64:x="-1.AAAA"/>)")), { 50.0f, kept[1], kept[2], kept[3] } },
        { "entity defined through itself", blob (R"(<!DOCTYPE PARAMS [<!ENTITY e "x&e;"> ]><PARAMS>&e;)" + child ("DRUBB", "50") + "</PARAMS>"), kept },
        { "entities multiplying", blob (entitiesMultiplying ("PARAMS", "<PARAMS>&e12;" + child ("DRUBB", "50") + "</PARAMS>")), kept },
        { "empty", juce::MemoryBlock(), kept },
        { "root tag cut open", blob (declaration + "<PARAMS"), kept },
    };

    for (const auto& c : cases)
    {
        VellotraxAudioProcessor processor;
        // Every case starts from the kept values, so anything the restore leaves alone shows up as
        // kept.
        for (auto [id, v] : { std::pair { "DRUBB", kept[0] }, { "FLEK", kept[1] }, { "SQUEEZE", kept[2] }, { "TILT", kept[3] } })
            setParameter (processor, id, v);
        restore (processor, c.block);
        EXPECT_EQ (values (processor), c.expected) << c.what;
    }
}

TEST (State, ChildWithoutValueSetsTheDefault)
{
    VellotraxAudioProcessor processor;
    setParameter (processor, "DRUBB", 80.0f);
    // A PARAM with no value attribute sets DRUBB back to its default of 35 rather than keeping 80.
    restore (processor, blob (paramsXml (R"(<PARAM id="DRUBB"/>)")));
    EXPECT_EQ (parameterValue (processor, "DRUBB"), 35.0f);
}

TEST (State, MissingChildrenAreAppendedAfterTheRestoredOnes)
{
    VellotraxAudioProcessor processor;
    restore (processor, blob (paramsXml (child ("TILT", "10") + child ("DRUBB", "50"))));
    std::vector<juce::String> order;
    for (const auto& c : processor.parameters.state)
        order.push_back (c["id"].toString());
    // The restored children keep the blob's order, and the parameters the blob left out follow in
    // the processor's own order.
    EXPECT_EQ (order, (std::vector<juce::String> { "TILT", "DRUBB", "FLEK", "SQUEEZE" }));
}

TEST (State, UnknownChildrenOfModerateDepthSurvive)
{
    VellotraxAudioProcessor processor;
    const std::string extra = R"(<EXTRA note="a &amp; b &#x41;"><A><B><C/></B></A></EXTRA>)";
    restore (processor, blob (paramsXml (child ("DRUBB", "50") + extra)));
    EXPECT_EQ (parameterValue (processor, "DRUBB"), 50.0f);
    // The unknown child survives the round trip: &amp; is saved escaped again, while &#x41; is
    // saved as a plain A.
    EXPECT_NE (savedText (processor).find (R"(<EXTRA note="a &amp; b A"><A><B><C/></B></A></EXTRA>)"), std::string::npos);
}

TEST (State, NanIsSavedBackAsZero)
{
    VellotraxAudioProcessor processor;
    restore (processor, blob (paramsXml (child ("DRUBB", "nan"))));
    // NaN read from the blob is held as 0 and written as a number, so the text nan never comes
    // back.
    EXPECT_EQ (savedText (processor).find ("nan"), std::string::npos);
}

TEST (State, SavingARestoredStateKeepsTheValuesInForce)
{
    // Text that reads as one number but is written back as another must not survive a save.
    const std::string odd[] { "3\xb5.0", "7 %", "0x10", "" };
    for (const auto& value : odd)
    {
        VellotraxAudioProcessor restored, again;
        // A PARAM for FLEK with no value rides along, so the default it receives must survive the
        // save too.
        restore (restored, blob (paramsXml (child ("SQUEEZE", value.c_str()) + R"(<PARAM id="FLEK"/>)")));
        juce::MemoryBlock saved;
        restored.getStateInformation (saved);
        // A second processor restored from the first one's save must end up with the same four
        // values.
        restore (again, saved);
        EXPECT_EQ (values (again), values (restored)) << value;
    }
}
