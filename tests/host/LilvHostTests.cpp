// The built LV2 bundle as hosts without JUCE see it: its description through lv2info,
// and the plug-in itself driven by a small host on lilv, the reference host library.

#include "host/BuiltBundle.h"
#include "host/InProcess.h"
#include "tools/DemoLoop.h"
#include "tools/presets/FactoryPresets.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>

using namespace vellotrax;
using namespace vellotrax::test;

namespace
{
// A child process's exit code and its combined output; -1 marks a command that never started.
struct Run
{
    int exitCode;
    juce::String output;
};

Run run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    // stdout and stderr are read into one text, so messages from either can be searched.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "cannot start " + command[0] };
    // Reads until the child closes its output, then waits up to 60 s for it to exit.
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), text };
}

juce::StringArray lilvHost (const juce::StringArray& args)
{
    // The lilv host binary from the build, pointed at the built LV2 bundle, with the caller's
    // arguments after it.
    juce::StringArray command { VELLOTRAX_LILV_HOST, "--bundle", builtLv2Bundle().getFullPathName() };
    command.addArray (args);
    return command;
}

// Headerless native floats in planar order: all of channel 0, then all of channel 1.
void writeRaw (const juce::AudioBuffer<float>& audio, const juce::File& file)
{
    juce::MemoryBlock bytes;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        bytes.append (audio.getReadPointer (c), sizeof (float) * (size_t) audio.getNumSamples());
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

// Reads the planar layout writeRaw writes, two channels of numSamples each. Any other file size
// (no file, a short or a long render) gives a two-channel buffer of 0 samples, so comparisons fail
// instead of reading out of range. 1000 samples need 8000 bytes, with channel 1 starting at byte
// 4000.
juce::AudioBuffer<float> readRaw (const juce::File& file, int numSamples)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    juce::AudioBuffer<float> audio (2, numSamples);
    if (bytes.getSize() != sizeof (float) * 2 * (size_t) numSamples)
        return juce::AudioBuffer<float> (2, 0);
    for (int c = 0; c < 2; ++c)
        bytes.copyTo (audio.getWritePointer (c), (int) sizeof (float) * c * numSamples, sizeof (float) * (size_t) numSamples);
    return audio;
}

/** The plug-in's own saved settings inside lilv's text of its LV2 state. */
juce::MemoryBlock blobInLv2State (const juce::String& stateText)
{
    // Captures the first double-quoted text after "StateString>" and whitespace, then decodes it
    // with JUCE's base64 form; no match leaves the block empty.
    std::smatch match;
    const auto text = stateText.toStdString();
    juce::MemoryBlock blob;
    if (std::regex_search (text, match, std::regex (R"(StateString>\s+"([^"]*)\")")))
        blob.fromBase64Encoding (juce::String (match[1].str()));
    return blob;
}

/** One render through the lilv host: its output, what it printed and its exit code. */
struct Render
{
    juce::AudioBuffer<float> output;
    Run run;
};

// Writes the input to a temporary raw file, runs the host on it and reads the output back. The
// output is read even when the host fails, so callers check run.exitCode first.
Render renderThroughLilv (const juce::AudioBuffer<float>& input, double rate, int blockSize, double tempo,
                          const std::vector<Change>& changes, const juce::StringArray& extra = {})
{
    const juce::TemporaryFile in ("in.raw"), out ("out.raw");
    writeRaw (input, in.getFile());
    juce::StringArray args { "--rate", juce::String (rate), "--block", juce::String (blockSize), "--tempo", juce::String (tempo),
                             "--in", in.getFile().getFullPathName(), "--out", out.getFile().getFullPathName() };
    for (const auto& c : changes)
        args.addArray ({ "--set", juce::String (c.block) + ":" + c.id + "=" + juce::String (c.value, 9) });
    // Extra options, such as state files or features to leave out, go last.
    args.addArray (extra);
    const auto result = run (lilvHost (args));
    return { readRaw (out.getFile(), input.getNumSamples()), result };
}

/** The port blocks lv2info prints, each as the set of its lines' words. */
std::vector<juce::StringArray> portsInLv2Info (const juce::String& text)
{
    // A trimmed line starting with "Port " opens a new entry, and later lines add their space- or
    // tab-separated words to it; lines before the first port are dropped. Matching whole words,
    // not substrings, keeps one URI from matching a longer one.
    std::vector<juce::StringArray> ports;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (line.trim().startsWith ("Port "))
            ports.emplace_back();
        else if (! ports.empty())
            ports.back().addTokens (line, " \t", "");
    }
    return ports;
}

} // namespace

TEST (Lv2Bundle, Lv2InfoShowsTheUriAudioAndLatencyPorts)
{
    // env sets LV2_PATH to the built bundle's parent directory, so lv2info searches that
    // directory.
    const auto info = run ({ "env", "LV2_PATH=" + builtLv2Bundle().getParentDirectory().getFullPathName(), "lv2info", lv2Uri });
    ASSERT_EQ (info.exitCode, 0) << info.output << "\n(lv2info comes with Debian's lilv-utils)";
    // lv2info prints the plug-in's URI on its first line.
    EXPECT_EQ (juce::StringArray::fromLines (info.output)[0].trim(), lv2Uri);

    const char* lv2 = "http://lv2plug.in/ns/lv2core#";
    // Full lv2core URIs, because the port words are compared whole.
    const auto kind = [&] (const char* name) { return juce::String (lv2) + name; };
    int audioIn = 0, audioOut = 0, latency = 0;
    for (const auto& port : portsInLv2Info (info.output))
    {
        const bool audio = port.contains (kind ("AudioPort"));
        // The booleans count as 0 or 1: two audio inputs, two audio outputs and one control output
        // that reports latency.
        audioIn += audio && port.contains (kind ("InputPort"));
        audioOut += audio && port.contains (kind ("OutputPort"));
        latency += port.contains (kind ("ControlPort")) && port.contains (kind ("OutputPort")) && port.contains (kind ("reportsLatency"));
    }
    EXPECT_EQ (audioIn, 2);
    EXPECT_EQ (audioOut, 2);
    EXPECT_EQ (latency, 1);
}

TEST (Lv2Bundle, Lv2InfoListsTheFactoryPresetsFromTheirOwnBundle)
{
    // Both the plug-in bundle's directory and the separate presets bundle's directory go on
    // LV2_PATH, joined with ':'.
    const auto path = builtLv2Bundle().getParentDirectory().getFullPathName() + ":"
                      + juce::File (VELLOTRAX_LV2_PRESETS_BUNDLE).getParentDirectory().getFullPathName();
    const auto info = run ({ "env", "LV2_PATH=" + path, "lv2info", lv2Uri });
    ASSERT_EQ (info.exitCode, 0) << info.output;
    EXPECT_FALSE (info.output.containsIgnoreCase ("error")) << info.output; // lilv reports Turtle it cannot parse

    auto lines = juce::StringArray::fromLines (info.output);
    // The entries under "Presets:" run to the first empty line; a nameless one is blank but indented.
    const auto first = lines.indexOf ("\tPresets: ") + 1;
    // indexOf gives -1 when the header is missing, so first is then 0.
    ASSERT_GT (first, 0) << info.output;
    int entries = 0;
    while (first + entries < lines.size() && lines[first + entries].isNotEmpty())
        ++entries;
    // The count must equal the factory list exactly, so any extra preset fails.
    EXPECT_EQ (entries, (int) factoryPresets().size()) << "no other preset, nor one without a name\n" << info.output;

    // Trimmed so the tab indent does not hide a name; each factory name must then appear exactly
    // once.
    lines.trim();
    for (const auto& preset : factoryPresets())
        EXPECT_EQ (std::count (lines.begin(), lines.end(), juce::String (preset.name)), 1) << preset.name << "\n" << info.output;
}

TEST (Lv2Bundle, DeclaresTheFourParametersWithRangesAndDefaults)
{
    // The host prints one line per parameter: URI, name, minimum, maximum and default.
    const auto listed = run (lilvHost ({ "--list-parameters" }));
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    auto lines = juce::StringArray::fromLines (listed.output.trim());
    // Sorted case-sensitively, so the check does not depend on the order the host lists them in.
    lines.sort (false);
    const juce::StringArray expected { "urn:korve:vellotrax:DRUBB Drubb 0 100 35", "urn:korve:vellotrax:FLEK Flek 0 100 20",
                                       "urn:korve:vellotrax:SQUEEZE Squeeze 0 100 30", "urn:korve:vellotrax:TILT Tilt -100 100 0" };
    EXPECT_EQ (lines, expected);
}

TEST (LilvHost, RendersExactlyLikeTheProcessorInProcess)
{
    struct Case
    {
        const char* name;
        double rate;
        int blockSize;
        double tempo;
        std::vector<Change> changes;
        juce::StringArray hostOptions {};
    };
    // Values are in the parameters' own units: 0 to 100, and −100 to 100 for TILT. The mid-render
    // changes start at the given block, so block 7 at 480 samples begins at sample 3360. The last
    // case also sends values beyond the ranges and a NaN, which both renders must treat alike.
    const Case cases[] {
        { "FLEK above 0 from a fresh instance", 48000.0, 512, 133.0, { { 0, "FLEK", 73.0f } } },
        { "transport sent in every block", 48000.0, 512, 133.0, { { 0, "FLEK", 73.0f } }, { "--position-every-block" } },
        { "44.1 kHz, every parameter set", 44100.0, 256, 97.5, { { 0, "DRUBB", 80.0f }, { 0, "FLEK", 40.0f }, { 0, "SQUEEZE", 65.0f }, { 0, "TILT", -35.0f } } },
        { "changes mid-render", 48000.0, 480, 120.0, { { 0, "FLEK", 0.0f }, { 7, "FLEK", 90.0f }, { 7, "TILT", 60.0f }, { 23, "DRUBB", 5.5f }, { 40, "SQUEEZE", 100.0f } } },
        { "values beyond the ranges and not a number", 48000.0, 512, 120.0, { { 0, "DRUBB", 250.0f }, { 0, "TILT", -1000.0f }, { 3, "FLEK", std::numeric_limits<float>::quiet_NaN() } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The same loop goes through lilv and in-process, with the same rate, block length, tempo
        // and changes.
        const auto input = makeDemoLoop (c.rate, c.tempo, 1);
        const auto hosted = renderThroughLilv (input, c.rate, c.blockSize, c.tempo, c.changes, c.hostOptions);
        ASSERT_EQ (hosted.run.exitCode, 0) << hosted.run.output;
        // The host prints the latency it reads from the plug-in, which must be 48.
        EXPECT_TRUE (hosted.run.output.contains ("latency 48")) << hosted.run.output;
        EXPECT_TRUE (identical (hosted.output, renderInProcess (input, c.rate, c.blockSize, c.tempo, c.changes)));
        // Keeps two silent outputs from passing as identical.
        EXPECT_GT (hosted.output.getMagnitude (0, hosted.output.getNumSamples()), 0.1f);
    }
}

TEST (LilvHost, StateHoldsTheProcessorsBlobAndRestoresIntoAFreshInstance)
{
    const double rate = 48000.0, tempo = 140.0;
    const std::vector<Change> settings { { 0, "DRUBB", 12.0f }, { 0, "FLEK", 55.0f }, { 0, "SQUEEZE", 0.0f }, { 0, "TILT", 25.0f } };
    const auto input = makeDemoLoop (rate, tempo, 1);
    const juce::TemporaryFile state ("state.ttl");

    // Renders with the four settings, then has the host save the plug-in's state to a Turtle file.
    const auto saved = renderThroughLilv (input, rate, 512, tempo, settings, { "--save-state", state.getFile().getFullPathName() });
    ASSERT_EQ (saved.run.exitCode, 0) << saved.run.output;
    const auto blob = blobInLv2State (state.getFile().loadFileAsString());
    // The blob inside lilv's state must be byte for byte what the processor saves for the same
    // values.
    EXPECT_EQ (blob, stateInProcess (settings)) << state.getFile().loadFileAsString();

    // A fresh host run with no changes, only the restored state, must render the same audio as the
    // run that saved it.
    const auto restored = renderThroughLilv (input, rate, 512, tempo, {}, { "--restore-state", state.getFile().getFullPathName() });
    ASSERT_EQ (restored.run.exitCode, 0) << restored.run.output;
    EXPECT_TRUE (identical (restored.output, saved.output));
}

TEST (LilvHost, AHostLackingARequiredFeatureOrTheBlockLengthIsRefusedWithoutACrash)
{
    const auto input = makeDemoLoop (48000.0, 120.0, 1);
    // Each run leaves one feature out. The plug-in must refuse to instantiate, which the host
    // reports with exit code 2, and must not crash.
    for (const auto* feature : { "http://lv2plug.in/ns/ext/buf-size#boundedBlockLength", "http://lv2plug.in/ns/ext/options#options",
                                 "http://lv2plug.in/ns/ext/urid#map", "http://lv2plug.in/ns/ext/buf-size#maxBlockLength" })
    {
        SCOPED_TRACE (feature);
        const auto result = renderThroughLilv (input, 48000.0, 512, 120.0, {}, { "--without", feature });
        EXPECT_EQ (result.run.exitCode, 2) << result.run.output;
        EXPECT_TRUE (result.run.output.contains ("refused to instantiate")) << result.run.output;
    }
}

TEST (LilvHost, InstantiationOptionsGiveAWorkingInstanceOrACleanRefusal)
{
    enum class Outcome
    {
        works,
        refused,
        either
    };
    struct Case
    {
        const char* rate;
        const char* block;
        Outcome outcome;
        int samples = 12000; // rendered in blocks of the announced length, the last one shorter
    };
    constexpr int limit = 65536; // the longest block the plug-in prepares for
    // works cases must render, refused ones must exit with 2, and either accepts both outcomes,
    // told apart by the exit code.
    const Case cases[] {
        { "48000", "1", Outcome::works },
        { "48000", "64", Outcome::works },
        { "44100", "8192", Outcome::works },
        { "48000", "65536", Outcome::works },
        { "48000", "65537", Outcome::works },
        { "48000", "131072", Outcome::works, 2 * limit + 8000 },
        { "48000", "1048576", Outcome::works, 16 * limit + 3000 },
        { "48000", "1073741824", Outcome::works },
        { "48000", "2147483647", Outcome::works },
        { "48000", "0", Outcome::refused },
        { "48000", "-1", Outcome::refused },
        { "48000", "-2147483648", Outcome::refused },
        { "0", "512", Outcome::either },
        { "-48000", "512", Outcome::either },
        { "nan", "512", Outcome::either },
        { "1", "512", Outcome::either },
        { "1e12", "512", Outcome::either },
    };

    const auto loop = makeDemoLoop (48000.0, 120.0, 11);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("rate ") + c.rate + ", block " + c.block);
        // The first c.samples of the loop on both channels. At block 131072, 2·65536 + 8000 =
        // 139072 samples are sent as one full block and one of 8000.
        juce::AudioBuffer<float> input (2, c.samples);
        for (int ch = 0; ch < 2; ++ch)
            input.copyFrom (ch, 0, loop, ch, 0, c.samples);
        const juce::TemporaryFile in ("in.raw"), out ("out.raw");
        writeRaw (input, in.getFile());
        const auto result = run (lilvHost ({ "--rate", c.rate, "--block", c.block, "--tempo", "120", "--in", in.getFile().getFullPathName(),
                                             "--out", out.getFile().getFullPathName() }));
        // An either case that exits with 2 is held to the refusal checks; one that exits otherwise
        // must work.
        if (c.outcome == Outcome::refused || (c.outcome == Outcome::either && result.exitCode == 2))
        {
            EXPECT_EQ (result.exitCode, 2) << result.output;
            EXPECT_TRUE (result.output.contains ("refused to instantiate")) << result.output;
            continue;
        }
        // Every working render must have full length and only finite samples.
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto output = readRaw (out.getFile(), input.getNumSamples());
        ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (std::all_of (output.getReadPointer (ch), output.getReadPointer (ch) + output.getNumSamples(),
                                      [] (float x) { return std::isfinite (x); }));
        // Only works cases get an exact reference. heardAs is the block length capped at 65536, so
        // block 131072 is compared with an in-process render in blocks of 65536, 65536 and 8000,
        // and block 64 with blocks of 64.
        if (c.outcome == Outcome::works)
        {
            // A longer block than the plug-in holds sounds like its samples in blocks of the limit.
            const int heardAs = std::min (std::stoi (c.block), limit);
            EXPECT_TRUE (identical (output, renderInProcess (input, std::stod (c.rate), heardAs, 120.0, {})));
        }
    }
}

TEST (LilvHost, ASavedStateWithADamagedStateStringRestoresNothing)
{
    // Through lilv's own reading of a saved state, as a host opens a session.
    const double rate = 48000.0, tempo = 120.0;
    const auto input = makeDemoLoop (rate, tempo, 1);
    const juce::TemporaryFile saved ("saved.ttl");
    // A state saved with FLEK at 80; this is the state that gets damaged.
    const auto first = renderThroughLilv (input, rate, 512, tempo, { { 0, "FLEK", 80.0f } }, { "--save-state", saved.getFile().getFullPathName() });
    ASSERT_EQ (first.run.exitCode, 0) << first.run.output;
    const auto text = saved.getFile().loadFileAsString();
    // Replaces the whole text with the capture, leaving only the quoted StateString value.
    const auto stateString = juce::String (std::regex_replace (text.toStdString(), std::regex (R"([\s\S]*StateString>\s+"([^"]*)\"[\s\S]*)"), "$1"));
    // The value is a count, a '.', then the encoded body; the cases below damage each part.
    ASSERT_TRUE (stateString.containsChar ('.')) << text;
    const auto body = stateString.fromFirstOccurrenceOf (".", false, false);

    // The reference: a render with no changes and no restored state.
    const auto fresh = renderThroughLilv (input, rate, 512, tempo, {});
    // The damaged values are a negative count with a short body, a negative count, 4294967296 (one
    // past the 32-bit unsigned range), a count far larger than the body, the value cut in half,
    // and the value without its '.'.
    for (const auto& damaged : { juce::String ("-1.AAAA"), "-1." + body, "4294967296." + body, "1000000000." + body,
                                 stateString.substring (0, stateString.length() / 2), stateString.removeCharacters (".") })
    {
        SCOPED_TRACE (damaged.substring (0, 40));
        const juce::TemporaryFile state ("damaged.ttl");
        // Only the StateString value changes; the rest of the saved file stays as lilv wrote it.
        state.getFile().replaceWithText (text.replace (stateString, damaged));
        const auto restored = renderThroughLilv (input, rate, 512, tempo, {}, { "--restore-state", state.getFile().getFullPathName() });
        ASSERT_EQ (restored.run.exitCode, 0) << restored.run.output;
        // A damaged value must restore nothing, giving the fresh sound, and the host must still
        // exit with 0.
        EXPECT_TRUE (identical (restored.output, fresh.output));
    }
}
