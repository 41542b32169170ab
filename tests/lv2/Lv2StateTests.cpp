// Damaged LV2 state handed to the built bundle as a host restores a session or a
// preset: none may crash or stall it, change its settings or spoil its sound. The
// plug-in runs in this process through lilv, with no JUCE on the host's side.

#include "HostileXml.h"
#include "StateText.h"
#include "lv2/Lv2Instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>

using namespace vellotrax::test;

namespace
{
/** A factory preset's StateString, read from the built presets bundle. */
std::string presetStateString (const std::string& fileName)
{
    std::ifstream in (std::string (VELLOTRAX_LV2_PRESETS_BUNDLE) + "/" + fileName);
    const std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    std::smatch match;
    return std::regex_search (text, match, std::regex (R"(StateString>\s+"([^"]*)\")")) ? match[1].str() : std::string();
}

std::string int32Bytes (int32_t value)
{
    std::string bytes (sizeof value, '\0');
    std::memcpy (bytes.data(), &value, sizeof value);
    return bytes;
}

/** Decaying noise hits, every eighth of a second: something for the effect to work on. */
std::vector<float> hits (size_t frames)
{
    std::vector<float> audio (2 * frames);
    uint32_t seed = 12345;
    for (size_t i = 0; i < frames; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = (float) (seed >> 8) / 8388608.0f - 1.0f;
        const float sample = 0.8f * noise * std::exp (-(float) (i % 6000) / 900.0f);
        audio[i] = sample;
        audio[frames + i] = -0.5f * sample;
    }
    return audio;
}

std::vector<float> render (Lv2Instance& plugin, const std::vector<float>& input, size_t block)
{
    const size_t frames = input.size() / 2;
    std::vector<float> output (input.size());
    for (size_t start = 0; start < frames; start += block)
    {
        const size_t n = std::min (block, frames - start);
        std::vector<float> in (2 * n);
        for (size_t c = 0; c < 2; ++c)
            std::copy_n (input.data() + c * frames + start, n, in.data() + c * n);
        const auto out = plugin.process (in);
        for (size_t c = 0; c < 2; ++c)
            std::copy_n (out.data() + c * n, n, output.data() + c * frames + start);
    }
    return output;
}

constexpr double rate = 48000.0;
constexpr int32_t blockLength = 512;

/** An instance with a user's settings (one factory preset) and another preset's StateString to damage. */
class DamagedLv2State : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (plugin.valid());
        ASSERT_FALSE (currentPreset.empty());
        ASSERT_FALSE (other.empty());
        ASSERT_EQ (plugin.restoreStateString (currentPreset), LV2_STATE_SUCCESS);
        current = plugin.savedStateString();
        ASSERT_NE (current, other);
    }

    /** It sounds exactly like a fresh instance given the same settings. */
    void expectSoundsLikeAFreshOne()
    {
        Lv2Instance fresh (bundle, rate, blockLength);
        ASSERT_TRUE (fresh.valid());
        fresh.restoreStateString (currentPreset);
        const auto input = hits (48000);
        const auto expected = render (fresh, input, blockLength);
        EXPECT_EQ (render (plugin, input, blockLength), expected);
        EXPECT_GT (*std::max_element (expected.begin(), expected.end()), 0.1f);
    }

    Lv2Bundle bundle { VELLOTRAX_LV2_BUNDLE };
    Lv2Instance plugin { bundle, rate, blockLength };
    const std::string currentPreset = presetStateString ("kick-punch.ttl");
    const std::string other = presetStateString ("dusty-loop.ttl");
    std::string current;
};

struct Damaged
{
    const char* damage;
    const char* property;
    const char* type;
    std::string value;
};

/** `other` damaged as files and hosts damage it; strings carry their NUL, as lilv hands them over. */
std::vector<Damaged> damagedStates (const std::string& text)
{
    const auto dot = text.find ('.');
    const auto length = std::stoll (text.substr (0, dot));
    const auto body = text.substr (dot + 1);
    const auto with = [&] (const std::string& prefix) { return prefix + "." + body; };
    const auto replaced = [&] (size_t at, const std::string& by) { return text.substr (0, at) + by + text.substr (at + 1); };
    auto noDots = text;
    noDots.erase (std::remove (noDots.begin(), noDots.end(), '.'), noDots.end());

    const char* string = LV2_ATOM__String;
    const char* integer = LV2_ATOM__Int;
    const std::vector<std::pair<const char*, std::string>> strings {
        { "length -1", with ("-1") },
        { "length -1, four characters", "-1.AAAA" },
        { "length negated", "-" + text },
        { "length 2^31", with ("2147483648") },
        { "length 2^32", with ("4294967296") },
        { "length 2^64 - 1", with ("18446744073709551615") },
        { "length of 23 digits", with ("99999999999999999999999") },
        { "length one more than the text holds", with (std::to_string (length + 1)) },
        { "length far beyond the text", with ("1000000") },
        { "length int's largest", with ("2147483647") },
        { "length one less than the text holds", with (std::to_string (length - 1)) },
        { "length with a plus sign", "+" + text },
        { "length after a space", " " + text },
        { "length in hexadecimal", with ("0xc1") },
        { "no length", with ("") },
        { "no dot at all", noDots },
        { "the dot dropped, a later one taken", text.substr (0, dot) + body },
        { "digits only", text.substr (0, dot) },
        { "an empty block", "0." },
        { "empty", "" },
        { "a character made two-byte UTF-8", replaced (dot + 5, "\xc3\xa9") },
        { "a character made a byte above ASCII", replaced (dot + 5, "\xff") },
        { "a character made a NUL", replaced (dot + 5, std::string (1, '\0')) },
        { "a character made a quote", replaced (dot + 5, "\"") },
    };

    std::vector<Damaged> rows;
    for (const auto& [damage, value] : strings)
        rows.push_back ({ damage, "StateString", string, value + '\0' });
    rows.push_back ({ "the StateString as an integer", "StateString", integer, int32Bytes (193) });
    rows.push_back ({ "program -1", "Program", integer, int32Bytes (-1) });
    rows.push_back ({ "program 1 of 1", "Program", integer, int32Bytes (1) });
    rows.push_back ({ "program int's largest", "Program", integer, int32Bytes (std::numeric_limits<int32_t>::max()) });
    return rows;
}
} // namespace

TEST_F (DamagedLv2State, IsIgnoredAndTheSettingsStay)
{
    for (const auto& row : damagedStates (other))
    {
        SCOPED_TRACE (row.damage);
        plugin.restore (row.property, row.type, row.value);
        ASSERT_EQ (plugin.savedStateString(), current);
    }
    expectSoundsLikeAFreshOne();
}

TEST_F (DamagedLv2State, CutAtEveryLengthIsIgnored)
{
    for (size_t length = 0; length < other.size(); ++length)
    {
        SCOPED_TRACE ("cut to " + std::to_string (length) + " of " + std::to_string (other.size()) + " characters");
        plugin.restoreStateString (other.substr (0, length));
        ASSERT_EQ (plugin.savedStateString(), current);
    }
    expectSoundsLikeAFreshOne();
}

TEST_F (DamagedLv2State, HostileXmlIsRefusedAtOnce)
{
    // The encoding is the one the plug-in reads: an intact state in it moves a knob.
    Lv2Instance reference (bundle, rate, blockLength);
    ASSERT_TRUE (reference.valid());
    const auto before = reference.savedStateString();
    reference.restoreStateString (FrameworkBase64::encode (stateBlob (R"(<PARAMS><PARAM id="DRUBB" value="50"/></PARAMS>)")));
    ASSERT_NE (reference.savedStateString(), before);

    // Each once held the host for seconds to hours, or read past its end.
    for (const auto& [what, xml] : hostileStates())
    {
        SCOPED_TRACE (what);
        plugin.restoreStateString (FrameworkBase64::encode (stateBlob (xml)));
        ASSERT_EQ (plugin.savedStateString(), current);
    }
    expectSoundsLikeAFreshOne();
}

TEST_F (DamagedLv2State, IntactStateRestoresWithOrWithoutItsNulOrAFinalNewline)
{
    Lv2Instance reference (bundle, rate, blockLength);
    ASSERT_TRUE (reference.valid());
    ASSERT_EQ (reference.restoreStateString (other), LV2_STATE_SUCCESS);
    const auto expected = reference.savedStateString();
    ASSERT_NE (expected, current);

    // Characters the encoding never writes, such as a line end, carry no data: they are skipped.
    for (const auto& value : { other + '\0', other, other + "\n" })
    {
        Lv2Instance fresh (bundle, rate, blockLength);
        ASSERT_TRUE (fresh.valid());
        EXPECT_EQ (fresh.restore ("StateString", LV2_ATOM__String, value), LV2_STATE_SUCCESS);
        EXPECT_EQ (fresh.savedStateString(), expected);
    }
}
