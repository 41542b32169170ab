// vellotrax-render, run as a user runs it.

#include "TestHelpers.h"
#include "host/BuiltBundle.h"
#include "tools/DemoLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <sndfile.h>

using namespace vellotrax;
using namespace vellotrax::test;

namespace
{
// Runs the built vellotrax-render executable as a child process on files in a scratch folder, and
// checks its exit code, its one-line messages and the files it writes or leaves alone. runTool
// starts it in that folder, optionally under shell resource limits; writeFloatWav and the
// libsndfile calls make inputs, readWav reads results back, and Scratch gives each test a folder
// that it deletes when the test ends. Rendered audio is compared with the processor run in this
// process, with the same render through the other plug-in format or another input format, or with
// a single-file render.
struct ToolResult
{
    int exitCode;
    juce::String output;
};

/** Runs the tool in `folder`; `limits` are shell ulimit options for it (a write past
    a file-size limit then fails instead of ending the process). */
ToolResult runTool (const juce::StringArray& args, const juce::File& folder, const juce::String& limits = {})
{
    juce::StringArray command { VELLOTRAX_RENDER_TOOL };
    if (limits.isNotEmpty())
        command = { "/bin/sh", "-c", "trap '' XFSZ; ulimit " + limits + "; exec \"$0\" \"$@\"", VELLOTRAX_RENDER_TOOL };
    command.addArray (args);
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The child inherits the current directory, so relative names in args resolve inside folder;
    // the test's own directory is restored right after start.
    folder.setAsCurrentWorkingDirectory();
    juce::ChildProcess process;
    const bool started = process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    previous.setAsCurrentWorkingDirectory();
    if (! started)
        return { -1, "did not start" };
    // Everything is read before waiting, so a child that fills its output pipe cannot block the
    // wait.
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), text };
}

juce::AudioBuffer<float> readWav (const juce::File& file, double* sampleRate = nullptr)
{
    juce::WavAudioFormat wav;
    // The reader owns the stream; an unreadable file gives an empty buffer and leaves sampleRate
    // untouched.
    const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    return audio;
}

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    file.deleteFile(); // the stream would append
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    // 32 bits with the WAV writer gives float samples; the writer takes ownership of out, so the
    // unique_ptr gives it up right after.
    const std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (out.get(), sampleRate, (unsigned) audio.getNumChannels(), 32, {}, 0));
    out.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** The first channel of a buffer, as a mono buffer of its own. */
juce::AudioBuffer<float> leftChannel (const juce::AudioBuffer<float>& audio)
{
    juce::AudioBuffer<float> left (1, audio.getNumSamples());
    left.copyFrom (0, 0, audio, 0, 0, audio.getNumSamples());
    return left;
}

/** A scratch folder for one test, removed afterwards. */
struct Scratch
{
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }
    // createTempFile gives a fresh name in the temporary folder, which the constructor turns into
    // a directory.
    juce::File folder = juce::File::createTempFile ("vellotrax-render-test");
};
} // namespace

TEST (RenderTool, OutputEqualsTheProcessorInProcessAlignedByTheLatency)
{
    Scratch scratch;
    constexpr double rate = 44100.0;
    constexpr int block = 256;
    const auto input = makeDemoLoop (rate, 97.0, 1);
    writeFloatWav (scratch.folder.getChildFile ("in.wav"), input, rate);

    // Block 256, a 0.5 s tail and the same four knob values that reference gets below.
    const auto result = runTool ({ "--float", "--bpm", "97", "--block", "256", "--tail", "0.5", "--drubb", "80", "--flek", "50",
                                   "--squeeze", "60", "--tilt", "-30", "in.wav", "out.wav" },
                                 scratch.folder);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    double outputRate = 0.0;
    const auto rendered = readWav (scratch.folder.getChildFile ("out.wav"), &outputRate);
    EXPECT_EQ (outputRate, rate);
    // 0.5 s at 44100 Hz is 22050 samples.
    const int tail = 22050;
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples() + tail);

    // The same processor class run in this process, with the same settings, tempo and block size
    // as the tool.
    VellotraxAudioProcessor reference;
    for (auto [id, v] : { std::pair { "DRUBB", 80.0f }, { "FLEK", 50.0f }, { "SQUEEZE", 60.0f }, { "TILT", -30.0f } })
        setParameter (reference, id, v);
    FixedTempoPlayHead playHead (97.0);
    reference.setPlayHead (&playHead);
    reference.prepareToPlay (rate, block);
    // 48 extra samples, so that after shifting by 48, the latency the tool is expected to remove,
    // the reference still covers the last rendered sample.
    juce::AudioBuffer<float> audio (2, input.getNumSamples() + tail + 48);
    audio.clear();
    for (int c = 0; c < 2; ++c)
        audio.copyFrom (c, 0, input, c, 0, input.getNumSamples());
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        // Views into audio, so each block is processed in place and the last takes whatever
        // remains.
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, std::min (block, audio.getNumSamples() - start));
        reference.processBlock (view, midi);
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < rendered.getNumSamples(); ++i)
            ASSERT_EQ (rendered.getSample (c, i), audio.getSample (c, i + 48)) << c << ", " << i;
}

TEST (RenderTool, BadInvocationsSayWhyAndWriteNothing)
{
    Scratch scratch;
    // Files that exist but aren't audio or a plug-in, so read and load failures are told apart
    // from missing files.
    scratch.folder.getChildFile ("notes.txt").replaceWithText ("not audio");
    scratch.folder.getChildFile ("notes.clap").replaceWithText ("not a plug-in");
    writeFloatWav (scratch.folder.getChildFile ("in.wav"), makeDemoLoop (8000.0, 120.0, 1), 8000.0);
    juce::AudioBuffer<float> quad (4, 100);
    quad.clear();
    // Four channels, a layout the tool refuses.
    writeFloatWav (scratch.folder.getChildFile ("quad.wav"), quad, 8000.0);

    // Three folders up from the other plug-in's binary is the root of its bundle (Contents, then
    // the architecture folder, then the binary).
    const auto otherBundle = juce::File (VELLOTRAX_OTHER_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    const auto failingClap = [] (const char* step)
    { return juce::File (VELLOTRAX_FAILING_CLAP_DIR).getChildFile (juce::String ("failing-") + step + ".clap").getFullPathName(); };
    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    // Exit code 2 for errors in the command line itself, 1 for failures while reading, loading,
    // processing or writing.
    const Case cases[] {
        { { "missing.wav", "out.wav" }, 1, "no such input file" },
        { { "notes.txt", "out.wav" }, 1, "cannot read" },
        { { "quad.wav", "out.wav" }, 1, "only mono and stereo" },
        { { "--loud", "in.wav", "out.wav" }, 2, "unknown option --loud" },
        { { "--drubb", "lots", "in.wav", "out.wav" }, 2, "'lots' is not a number" },
        { { "--tilt", "-101", "in.wav", "out.wav" }, 2, "outside -100 to 100" },
        { { "--squeeze", "nan", "in.wav", "out.wav" }, 2, "is not a number" },
        { { "--block", "0", "in.wav", "out.wav" }, 2, "outside 1 to" },
        { { "--drubb" }, 2, "--drubb needs a value" },
        { { "in.wav" }, 2, "expected INPUT and OUTPUT.wav" },
        { { "in.wav", "out.mp3" }, 2, "must be a .wav, .aiff or .flac file" },
        { { "--plugin", "nowhere.vst3", "in.wav", "out.wav" }, 1, "no plug-in bundle" },
        { { "--plugin", "notes.txt", "in.wav", "out.wav" }, 1, "cannot load" },
        { { "--plugin", "nowhere.clap", "in.wav", "out.wav" }, 1, "no plug-in bundle" },
        { { "--plugin", "notes.clap", "in.wav", "out.wav" }, 1, "cannot load a CLAP plug-in" },
        { { "--plugin", otherBundle.getFullPathName(), "in.wav", "out.wav" }, 1, "is not VELLOTRAX: it has no DRUBB parameter" },
        { { "--plugin", failingClap ("activate"), "in.wav", "out.wav" }, 1, "the CLAP plug-in refused to activate at 8000 Hz" },
        { { "--plugin", failingClap ("start"), "in.wav", "out.wav" }, 1, "the CLAP plug-in refused to start processing" },
        { { "--plugin", failingClap ("process"), "in.wav", "out.wav" }, 1, "the CLAP plug-in failed to process a block" },
        { { "in.wav", "missing-folder/out.wav" }, 1, "cannot write to the folder" },
        { { "in.wav", "in.wav" }, 1, "refusing to overwrite the input" },
        { { "in.wav", "out.wav", "--plot", "plot.jpg" }, 2, "must be a .png file" },
    };

    for (const auto& c : cases)
    {
        // Counted recursively before each run, so any file or folder the tool leaves behind,
        // output or temporary, shows as a change.
        const auto before = scratch.folder.findChildFiles (juce::File::findFilesAndDirectories, true).size();
        const auto result = runTool (c.args, scratch.folder);
        EXPECT_EQ (result.exitCode, c.exitCode) << c.args.joinIntoString (" ") << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << c.args.joinIntoString (" ") << ": " << result.output;
        // After trimming, the output may hold no line break: each error is a single line.
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line";
        EXPECT_EQ (scratch.folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before)
            << "nothing written for " << c.args.joinIntoString (" ");
    }
}

TEST (RenderTool, DamagedHeadersFailInOneLineAndWriteNothing)
{
    Scratch scratch;
    const auto file = [&] (const char* name, std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryOutputStream out;
        for (const auto& part : parts)
            out << part;
        scratch.folder.getChildFile (name).replaceWithData (out.getData(), out.getDataSize());
    };
    // Writes the first `bytes` bytes of each 32-bit value as it lies in memory, its low bytes
    // first on a little-endian machine.
    const auto le = [] (std::initializer_list<std::pair<juce::uint32, int>> fields)
    {
        juce::MemoryOutputStream out;
        for (auto [value, bytes] : fields)
            out.write (&value, (size_t) bytes);
        return out.getMemoryBlock();
    };
    // In fast.wav below, the fmt fields are chunk size 16, format 1, one channel, the rate, a byte
    // rate of twice the rate cut to 32 bits, block align 2 and 16 bits, followed by 32 zero bytes
    // of data.
    const auto text = [] (const char* t) { return juce::MemoryBlock (t, std::strlen (t)); };
    // A WAV header with a rate near 2^31 Hz.
    file ("fast.wav", { text ("RIFF"), le ({ { 36 + 32, 4 } }), text ("WAVEfmt "),
                        le ({ { 16, 4 }, { 1, 2 }, { 1, 2 }, { 0x7ffffff0u, 4 }, { 0xffffffe0u, 4 }, { 2, 2 }, { 16, 2 } }),
                        text ("data"), le ({ { 32, 4 } }), juce::MemoryBlock (32, true) });
    // A WAV that claims 1e9 samples: sparse on disk, 4 GB of floats in memory.
    constexpr juce::uint32 huge = 1000000000u;
    // Only the header is written here: 8-bit mono at 44100 Hz with a data chunk of huge bytes, and
    // a RIFF size that counts those plus the 36 header bytes after it.
    file ("huge.wav", { text ("RIFF"), le ({ { 36 + huge, 4 } }), text ("WAVEfmt "),
                        le ({ { 16, 4 }, { 1, 2 }, { 1, 2 }, { 44100, 4 }, { 44100, 4 }, { 1, 2 }, { 8, 2 } }),
                        text ("data"), le ({ { huge, 4 } }) });
    {
        juce::FileOutputStream sparse (scratch.folder.getChildFile ("huge.wav"));
        // Writing one zero at the last byte of the data chunk makes the file its full 44 + 1e9
        // bytes while writing almost nothing.
        ASSERT_TRUE (sparse.setPosition (44 + (juce::int64) huge - 1));
        sparse.writeByte (0);
    }

    struct Case
    {
        juce::StringArray args;
        const char* limits;
        const char* message;
    };
    // ulimit -v counts kibibytes, so 3000000 caps the tool below the 4 GB the floats would need,
    // and the read has to fail with a message rather than crash.
    const Case cases[] {
        { { "fast.wav", "out.wav" }, "", "is outside 1000 to 768000 Hz" },
        { { "huge.wav", "out.wav" }, "-v 3000000", "not enough memory to read" },
    };
    for (const auto& c : cases)
    {
        const auto before = scratch.folder.findChildFiles (juce::File::findFilesAndDirectories, true).size();
        const auto result = runTool (c.args, scratch.folder, c.limits);
        EXPECT_EQ (result.exitCode, 1) << c.args.joinIntoString (" ") << ": " << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << c.args.joinIntoString (" ") << ": " << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
        EXPECT_EQ (scratch.folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before)
            << "nothing written for " << c.args.joinIntoString (" ");
    }
}

TEST (RenderTool, FullDiskLeavesTheTargetsAsTheyWereAndFails)
{
    Scratch scratch;
    auto loop = makeDemoLoop (8000.0, 120.0, 1);
    loop.setSize (2, 2000, true); // a quarter second: the picture is the larger file
    writeFloatWav (scratch.folder.getChildFile ("short.wav"), loop, 8000.0);
    // One unlimited render first, to learn how large the WAV and the PNG turn out.
    ASSERT_EQ (runTool ({ "--tail", "0", "short.wav", "full.wav", "--plot", "full.png" }, scratch.folder).exitCode, 0);
    const auto wavSize = scratch.folder.getChildFile ("full.wav").getSize();
    const auto pngSize = scratch.folder.getChildFile ("full.png").getSize();

    // A file-size limit (in 512-byte blocks) that each file overruns only in its last
    // bytes, the ones its writer completes last.
    struct Case
    {
        juce::StringArray args;
        juce::int64 limitBlocks;
    };
    // (size - 1) / 512 whole blocks is the largest limit below a file's size: a 9000-byte file
    // gives 8999 / 512 = 17 blocks, 8704 bytes, 296 short.
    const Case cases[] {
        { { "--tail", "0", "short.wav", "out.wav" }, (wavSize - 1) / 512 },
        { { "--tail", "0", "short.wav", "out.wav", "--plot", "out.png" }, (pngSize - 1) / 512 },
    };
    // The WAV has to fit under the second limit, so in that case the failure comes from the
    // picture, after the WAV was written in full.
    ASSERT_LE (wavSize, cases[1].limitBlocks * 512) << "the picture must be the larger file";
    for (const auto& c : cases)
    {
        // An earlier out.wav that a failed render must leave as it was; rewritten on every pass so
        // one case can't affect the next.
        scratch.folder.getChildFile ("out.wav").replaceWithText ("earlier render");
        const auto before = scratch.folder.findChildFiles (juce::File::findFilesAndDirectories, true).size();
        const auto result = runTool (c.args, scratch.folder, "-f " + juce::String (c.limitBlocks));
        EXPECT_EQ (result.exitCode, 1) << c.args.joinIntoString (" ") << ": " << result.output;
        EXPECT_TRUE (result.output.startsWith ("vellotrax-render: cannot write")) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
        // Even the fully written WAV of the second case must not replace the target when the
        // picture fails.
        EXPECT_EQ (scratch.folder.getChildFile ("out.wav").loadFileAsString(), "earlier render");
        EXPECT_EQ (scratch.folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before)
            << "nothing written for " << c.args.joinIntoString (" ");
    }
}

TEST (RenderTool, AiffFrameCountWithTheTopBitSetRendersTheFramesPresent)
{
    Scratch scratch;
    juce::MemoryOutputStream aiff;
    aiff.write ("FORM", 4);
    // 4 for the form type, 8 + 18 for COMM, 8 for the SSND header, 8 for its offset and block-size
    // fields and 32 for the samples.
    aiff.writeIntBigEndian (4 + 8 + 18 + 8 + 8 + 32);
    aiff.write ("AIFFCOMM", 8);
    aiff.writeIntBigEndian (18);
    aiff.writeShortBigEndian (1);
    // The top bit set above a count of 16, the number of frames actually present.
    aiff.writeIntBigEndian ((int) 0x80000010u);
    aiff.writeShortBigEndian (16);
    const unsigned char rate44100[] { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    aiff.write (rate44100, sizeof (rate44100));
    aiff.write ("SSND", 4);
    aiff.writeIntBigEndian (8 + 32);
    // SSND offset and block size, both zero.
    aiff.writeInt64 (0);
    for (int i = 0; i < 16; ++i)
        aiff.writeShortBigEndian ((short) (i * 1000));
    scratch.folder.getChildFile ("damaged.aiff").replaceWithData (aiff.getData(), aiff.getDataSize());

    const auto result = runTool ({ "--tail", "0", "damaged.aiff", "out.wav" }, scratch.folder);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // Only the 16 frames present, with no tail.
    EXPECT_EQ (readWav (scratch.folder.getChildFile ("out.wav")).getNumSamples(), 16);
}

TEST (RenderTool, DemoIsTheSameBytesEveryTimeAndPlotsAPicture)
{
    Scratch scratch;
    // Two separate runs; equal bytes show that nothing in the output depends on time or chance.
    for (const char* name : { "a", "b" })
    {
        const auto result = runTool ({ "--demo", juce::String (name) + ".wav", "--plot", juce::String (name) + ".png" }, scratch.folder);
        ASSERT_EQ (result.exitCode, 0) << result.output;
    }
    juce::MemoryBlock a, b;
    scratch.folder.getChildFile ("a.wav").loadFileAsData (a);
    scratch.folder.getChildFile ("b.wav").loadFileAsData (b);
    EXPECT_GT (a.getSize(), 100000u);
    EXPECT_EQ (a, b);

    const auto plot = juce::ImageFileFormat::loadFrom (scratch.folder.getChildFile ("a.png"));
    ASSERT_TRUE (plot.isValid());
    EXPECT_EQ (plot.getWidth(), 1200);
    EXPECT_EQ (plot.getHeight(), 900);

    const auto demo = readWav (scratch.folder.getChildFile ("a.wav"));
    EXPECT_EQ (demo.getNumChannels(), 2);
    // Three seconds of tail at 48000 Hz after the loop.
    EXPECT_EQ (demo.getNumSamples(), makeDemoLoop (48000.0, 120.0, 4).getNumSamples() + 3 * 48000) << "the plug-in's tail";
    // Loud enough to show processing happened, and no more than full scale.
    EXPECT_GT (demo.getMagnitude (0, demo.getNumSamples()), 0.3f);
    EXPECT_LE (demo.getMagnitude (0, demo.getNumSamples()), 1.0f);
}

TEST (RenderTool, ThroughTheClapItWritesTheVst3sBytesInStereoAndMono)
{
    Scratch scratch;
    const auto stereo = makeDemoLoop (44100.0, 120.0, 1);
    writeFloatWav (scratch.folder.getChildFile ("stereo.wav"), stereo, 44100.0);
    writeFloatWav (scratch.folder.getChildFile ("mono.wav"), leftChannel (stereo), 44100.0);

    // Block 300 and knob values with fractions, so block splitting and parameter handling must
    // agree between the two formats.
    const juce::StringArray settings { "--float", "--bpm", "91", "--block", "300", "--drubb", "72.5", "--flek", "61",
                                       "--squeeze", "44.4", "--tilt", "-33.3" };
    for (const char* input : { "stereo.wav", "mono.wav" })
    {
        SCOPED_TRACE (input);
        // The built VST3 bundle and the CLAP binary render the same input with the same settings.
        for (const auto& [plugin, output] : { std::pair { builtBundle().getFullPathName(), "vst3.wav" },
                                               std::pair { juce::String (VELLOTRAX_CLAP_BINARY), "clap.wav" } })
        {
            auto args = settings;
            args.addArray (juce::StringArray { "--plugin", plugin, input, output });
            const auto result = runTool (args, scratch.folder);
            ASSERT_EQ (result.exitCode, 0) << result.output;
        }
        juce::MemoryBlock vst3, clap;
        scratch.folder.getChildFile ("vst3.wav").loadFileAsData (vst3);
        scratch.folder.getChildFile ("clap.wav").loadFileAsData (clap);
        EXPECT_GT (vst3.getSize(), 100000u);
        EXPECT_EQ (clap, vst3);
        // Deleted so the mono pass can't compare files left over from the stereo pass.
        scratch.folder.getChildFile ("vst3.wav").deleteFile();
        scratch.folder.getChildFile ("clap.wav").deleteFile();
    }
}

TEST (RenderTool, FlacOutputHoldsTheSamplesOfThe24BitWav)
{
    Scratch scratch;
    for (const char* name : { "out.wav", "out.flac" })
        ASSERT_EQ (runTool ({ "--tail", "0.5", "--demo", name }, scratch.folder).exitCode, 0) << name;
    const auto wav = readWav (scratch.folder.getChildFile ("out.wav"));

    SF_INFO info {};
    const auto flacPath = scratch.folder.getChildFile ("out.flac").getFullPathName();
    SNDFILE* flac = sf_open (flacPath.toRawUTF8(), SFM_READ, &info);
    ASSERT_NE (flac, nullptr) << sf_strerror (nullptr);
    EXPECT_EQ (info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ (info.samplerate, 48000);
    ASSERT_EQ (info.channels, wav.getNumChannels());
    ASSERT_EQ (info.frames, wav.getNumSamples());
    // libsndfile reads interleaved frames: sample i of channel c is at i * channels + c.
    std::vector<float> samples ((size_t) (info.frames * info.channels));
    ASSERT_EQ (sf_readf_float (flac, samples.data(), info.frames), info.frames);
    sf_close (flac);

    float largest = 0.0f;
    for (int c = 0; c < info.channels; ++c)
        for (int i = 0; i < wav.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (samples[(size_t) (i * info.channels + c)] - wav.getSample (c, i)));
    // 1/8388608 is 2^-23, one step of 24-bit audio spanning -1 to 1.
    EXPECT_LE (largest, 1.0f / 8388608.0f) << "within a 24-bit step of the WAV";
}

TEST (RenderTool, BatchRendersEachFileAsAloneAndReportsTheUnreadable)
{
    Scratch scratch;
    writeFloatWav (scratch.folder.getChildFile ("mono.wav"), leftChannel (makeDemoLoop (44100.0, 120.0, 1)), 44100.0);
    {
        const auto stereo = makeDemoLoop (48000.0, 100.0, 1);
        std::unique_ptr<juce::OutputStream> out (scratch.folder.getChildFile ("stereo.aiff").createOutputStream().release());
        const std::unique_ptr<juce::AudioFormatWriter> writer (juce::AiffAudioFormat().createWriterFor (out.get(), 48000.0, 2, 16, {}, 0));
        out.release();
        writer->writeFromAudioSampleBuffer (stereo, 0, stereo.getNumSamples());
    }
    // Starts with RIFF but holds no audio, so reading it must fail.
    scratch.folder.getChildFile ("broken.wav").replaceWithText ("RIFF, but no audio");
    scratch.folder.getChildFile ("out").createDirectory();

    const juce::StringArray knobs { "--flek", "80", "--tail", "0.5" };
    auto args = knobs;
    // -o names the output folder, and each input keeps its file name there.
    args.addArray ({ "-o", "out", "mono.wav", "broken.wav", "stereo.aiff" });
    const auto batch = runTool (args, scratch.folder);
    // One unreadable file makes the batch exit with 1, yet the others are still rendered, as the
    // loop below checks.
    EXPECT_EQ (batch.exitCode, 1) << batch.output;
    EXPECT_TRUE (batch.output.contains ("cannot read " + scratch.folder.getChildFile ("broken.wav").getFullPathName())) << batch.output;
    EXPECT_FALSE (scratch.folder.getChildFile ("out/broken.wav").exists());

    for (const char* name : { "mono.wav", "stereo.aiff" })
    {
        auto single = knobs;
        single.addArray ({ name, juce::String ("alone-") + name });
        ASSERT_EQ (runTool (single, scratch.folder).exitCode, 0);
        juce::MemoryBlock alone, batched;
        ASSERT_TRUE (scratch.folder.getChildFile (juce::String ("alone-") + name).loadFileAsData (alone));
        ASSERT_TRUE (scratch.folder.getChildFile ("out").getChildFile (name).loadFileAsData (batched)) << name;
        // Each batch output must equal the same file rendered on its own, so nothing carries over
        // from one file to the next.
        EXPECT_EQ (alone, batched) << name;
    }

    // With the inputs' own folder as output, mono.wav would be written over itself.
    const auto intoInputs = runTool ({ "-o", ".", "mono.wav" }, scratch.folder);
    EXPECT_EQ (intoInputs.exitCode, 1);
    EXPECT_TRUE (intoInputs.output.contains ("refusing to overwrite the input")) << intoInputs.output;
}

TEST (RenderTool, ReadsWhatDawsExportAsTheSameSamples)
{
    // Whole multiples of 1/128 survive every format here exactly, so each file holds
    // precisely the samples of the plain float WAV it is compared with.
    struct Case
    {
        const char* name;
        int format, channels, rate;
    };
    const Case cases[] {
        { "pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100 },
        { "pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 8000 },
        { "pcm32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 48000 },
        { "u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 22050 },
        { "double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, 96000 },
        { "extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2, 48000 },
        { "pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100 },
        { "aiffc.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 2, 44100 },
        { "float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 1, 32000 },
        { "pcm24.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, 2, 48000 },
        { "float.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 1, 11025 },
        { "pcm16.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 88200 },
        { "double.rf64", SF_FORMAT_RF64 | SF_FORMAT_DOUBLE, 1, 48000 },
        { "pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 192000 },
        { "pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 44100 },
    };

    Scratch scratch;
    for (const auto& c : cases)
    {
        const auto loop = makeDemoLoop (c.rate, 120.0, 1);
        // A quarter of a second at each case's rate.
        const int frames = c.rate / 4;
        juce::AudioBuffer<float> samples (c.channels, frames);
        std::vector<short> interleaved ((size_t) (frames * c.channels));
        std::vector<float> interleavedFloat (interleaved.size());
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
            {
                // Each sample rounded to a whole number of 1/128 steps, -128 to 127: 0.3 × 128 =
                // 38.4 rounds to 38, stored as 0.296875.
                const auto steps = (short) juce::jlimit (-128, 127, juce::roundToInt (loop.getSample (ch, i) * 128.0f));
                samples.setSample (ch, i, steps / 128.0f);
                // The same step as a 16-bit integer, scaled by 256, so -128 gives -32768;
                // libsndfile converts these shorts to the file's integer width.
                interleaved[(size_t) (i * c.channels + ch)] = (short) (steps * 256);
                interleavedFloat[(size_t) (i * c.channels + ch)] = steps / 128.0f;
            }

        SF_INFO info {};
        info.samplerate = c.rate;
        info.channels = c.channels;
        info.format = c.format;
        const auto file = scratch.folder.getChildFile (c.name);
        SNDFILE* written = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (written, nullptr) << c.name << ": " << sf_strerror (nullptr);
        // Written as the file stores them: libsndfile scales integers into floats its own way.
        const auto subtype = c.format & SF_FORMAT_SUBMASK;
        const bool floats = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
        // Float and double formats get the float values, integer formats the shorts.
        EXPECT_EQ (floats ? sf_writef_float (written, interleavedFloat.data(), frames) : sf_writef_short (written, interleaved.data(), frames),
                   frames) << c.name;
        sf_close (written);
        // The same steps as a float WAV, the reference each format's result is compared with.
        writeFloatWav (scratch.folder.getChildFile ("reference.wav"), samples, c.rate);

        // Both rendered with the same settings, the format's file to out.wav and the reference to
        // expected.wav; each case overwrites the previous case's files.
        for (const char* input : { c.name, "reference.wav" })
        {
            const auto result = runTool ({ "--float", "--flek", "60", "--tail", "0.2", input,
                                           juce::String (input == c.name ? "out" : "expected") + ".wav" },
                                         scratch.folder);
            ASSERT_EQ (result.exitCode, 0) << input << ": " << result.output;
        }
        double rate = 0.0;
        const auto out = readWav (scratch.folder.getChildFile ("out.wav"), &rate);
        // The output keeps the source's sample rate and channel count.
        EXPECT_EQ (rate, c.rate) << c.name;
        EXPECT_EQ (out.getNumChannels(), c.channels) << c.name;
        EXPECT_TRUE (identical (out, readWav (scratch.folder.getChildFile ("expected.wav")))) << c.name;
    }
}
