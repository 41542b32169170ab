/*
 * Turns the renderer's command line into a RenderOptions or one of three other outcomes, and
 * supplies the help text, the preset table and the default plug-in location. parseCommandLine
 * walks the arguments once, left to right: simple flags and paths set fields at once, knob options
 * go through a table of ranges and setters, and everything else is collected as positional and
 * checked at the end for either batch mode or single and demo mode. Because settings apply in
 * order, a --preset overwrites knob values given before it, and knob options after it change
 * single values. defaultPluginBundle searches folders in the order standardVst3Folders lists them.
 */
#include "tools/render/RenderOptions.h"

#include "tools/presets/FactoryPresets.h"

#include <cmath>

namespace vellotrax::render
{
namespace
{
    // One numeric option: its exact flag text, the inclusive range checked before apply runs, and
    // the setter that stores the value; whole demands an integer value, which only --block sets.
    struct NumberOption
    {
        const char* name;
        double minimum, maximum;
        std::function<void (RenderOptions&, double)> apply;
        bool whole = false;
    };

    // Built once on the first call and shared by every later parse; adding a numeric option only
    // needs a row here, since parseCommandLine looks flags up in this table.
    const std::vector<NumberOption>& numberOptions()
    {
        static const std::vector<NumberOption> options {
            { "--drubb", 0.0, 100.0, [] (RenderOptions& o, double v) { o.drubb = (float) v; } },
            { "--flek", 0.0, 100.0, [] (RenderOptions& o, double v) { o.flek = (float) v; } },
            { "--squeeze", 0.0, 100.0, [] (RenderOptions& o, double v) { o.squeeze = (float) v; } },
            { "--tilt", -100.0, 100.0, [] (RenderOptions& o, double v) { o.tilt = (float) v; } },
            { "--bpm", 1.0, 999.0, [] (RenderOptions& o, double v) { o.bpm = v; } },
            { "--block", 1.0, 65536.0, [] (RenderOptions& o, double v) { o.blockSize = (int) v; }, true },
            { "--tail", 0.0, 60.0, [] (RenderOptions& o, double v) { o.tailSeconds = v; } },
        };
        return options;
    }

    // Only text made of digits, signs, dots and exponent letters gets parsed, so words such as
    // "inf", "nan" or "abc" fail here; with whole set, "512" and "5e2" pass while "512.5" fails
    // because it differs from its floor.
    std::optional<double> readNumber (const juce::String& text, bool whole)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
            return std::nullopt;
        const double value = trimmed.getDoubleValue();
        // Non-finite parse results are rejected as well, so apply never receives an infinity.
        if (! std::isfinite (value) || (whole && ! juce::exactlyEqual (value, std::floor (value))))
            return std::nullopt;
        return value;
    }

    // Copies the four knob values only; bpm, block size, tail and paths keep what earlier options
    // set.
    void applyPreset (RenderOptions& options, const FactoryPreset& preset)
    {
        options.drubb = preset.drubb;
        options.flek = preset.flek;
        options.squeeze = preset.squeeze;
        options.tilt = preset.tilt;
    }
} // namespace

// The ranges and defaults this text names mirror numberOptions and the initial values in
// RenderOptions, so they must be changed together.
juce::String usageText()
{
    return "Usage: vellotrax-render [options] INPUT OUTPUT.wav\n"
           "       vellotrax-render [options] -o OUTDIR INPUT...\n"
           "       vellotrax-render [options] --demo OUTPUT.wav\n"
           "\n"
           "Renders audio files through the VELLOTRAX VST3 plug-in, loaded from its bundle exactly\n"
           "as a DAW loads it. Reads mono or stereo WAV (also 64-bit float and extensible), W64,\n"
           "RF64, AIFF, AIFF-C, CAF, FLAC, Ogg Vorbis and Opus at any sample rate; writes WAV,\n"
           "AIFF or FLAC (by the output's extension) at the input's rate.\n"
           "\n"
           "With -o, every INPUT becomes a file of the same name in OUTDIR (WAV, AIFF and FLAC\n"
           "keep their format, other formats become .wav), rendered exactly as it would be alone,\n"
           "two at a time. A file that cannot be read is reported and skipped; the exit code is 1\n"
           "if any file failed. Inputs are never overwritten.\n"
           "\n"
           "Options:\n"
           "  --preset NAME     start from a factory preset; knob options after it change single values\n"
           "  --list-presets    show the factory presets\n"
           "  --demo            render a built-in drum loop instead of a file (48 kHz stereo)\n"
           "  --drubb PERCENT   DRUBB, 0 to 100 (default 35)\n"
           "  --flek PERCENT    FLEK, 0 to 100 (default 20)\n"
           "  --squeeze PERCENT SQUEEZE, 0 to 100 (default 30)\n"
           "  --tilt PERCENT    TILT, -100 to 100 (default 0)\n"
           "  --bpm BPM         host tempo the plug-in reads (default 120)\n"
           "  --block SAMPLES   block size handed to the plug-in (default 512)\n"
           "  --tail SECONDS    extra output after the input ends, for the crackle's tail\n"
           "                    (default: the tail the plug-in reports, 3 s)\n"
           "  -o OUTDIR         render every INPUT into the folder OUTDIR\n"
           "  --float           write 32-bit float WAV (default: 24-bit; AIFF and FLAC stay 24-bit)\n"
           "  --plot FILE.png   also draw input and output waveforms and average spectra\n"
           "                    (a 1200 by 900 pixel PNG)\n"
           "  --plugin PATH     the VELLOTRAX.vst3 bundle or VELLOTRAX.clap module to load\n"
           "                    (same output either way; default: the VST3 in ~/.vst3,\n"
           "                    else the system's in /usr/lib/vst3 or /usr/local/lib/vst3;\n"
           "                    run from its build tree, the one that build made)\n"
           "  --help            show this text\n"
           "\n"
           "The output lines up with the input: the plug-in's 48-sample latency is removed.\n";
}

// Example: with no build bundle, ~/.vst3 lacking it and /usr/lib/vst3 holding it, the
// /usr/lib/vst3 bundle is returned; if no folder holds it, the path in the first folder is
// returned even though it does not exist.
juce::File defaultPluginBundle (const juce::File& buildBundle, const juce::Array<juce::File>& vst3Folders)
{
    // The empty check also keeps getFirst below from running on an empty list.
    if (buildBundle.isDirectory() || vst3Folders.isEmpty())
        return buildBundle;
    for (const auto& folder : vst3Folders)
        if (folder.getChildFile ("VELLOTRAX.vst3").isDirectory())
            return folder.getChildFile ("VELLOTRAX.vst3");
    return vst3Folders.getFirst().getChildFile ("VELLOTRAX.vst3");
}

// The order matters, because defaultPluginBundle returns the first folder that holds the bundle.
juce::Array<juce::File> standardVst3Folders()
{
    return { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"),
             juce::File ("/usr/lib/vst3"),
             juce::File ("/usr/local/lib/vst3") };
}

// Names are padded to 18 characters and the %g widths match the header columns, so a drubb of 35
// prints as "   35" under DRUBB.
juce::String presetListText()
{
    juce::String text = juce::String ("NAME").paddedRight (' ', 18) + "DRUBB  FLEK  SQUEEZE  TILT\n";
    for (const auto& p : factoryPresets())
        text << juce::String (p.name).paddedRight (' ', 18)
             << juce::String::formatted ("%5g %5g %8g %5g   ", p.drubb, p.flek, p.squeeze, p.tilt) << p.description << "\n";
    return text;
}

ParseResult parseCommandLine (const juce::StringArray& args, const juce::File& defaultPlugin)
{
    RenderOptions options;
    options.plugin = defaultPlugin;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Consumes the next argument by advancing i, so the loop never sees it as positional; at
        // the end of the list it returns nullopt and i is unchanged.
        const auto value = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };

        // Help and the preset list return at once, so arguments after them are never checked,
        // while an error in an earlier argument has already returned.
        if (arg == "--help" || arg == "-h")
            return UsageRequest {};
        if (arg == "--list-presets")
            return PresetListRequest {};
        if (arg == "--preset")
        {
            const auto name = value();
            if (! name)
                return UsageError { "--preset needs a name (see --list-presets)" };
            const auto* preset = findFactoryPreset (*name);
            if (preset == nullptr)
                return UsageError { "no preset named '" + *name + "' (see --list-presets)" };
            applyPreset (options, *preset);
            continue;
        }
        if (arg == "--demo")
        {
            options.demo = true;
            continue;
        }
        if (arg == "--float")
        {
            options.floatOutput = true;
            continue;
        }
        // Relative paths resolve against the working directory at parse time, and an empty path is
        // refused.
        if (arg == "--plot" || arg == "--plugin" || arg == "-o")
        {
            const auto path = value();
            if (! path || path->isEmpty())
                return UsageError { arg + " needs a path" };
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (*path);
            if (arg == "--plot")
                options.plot = file;
            else if (arg == "-o")
                options.outputFolder = file;
            else
                options.plugin = file;
            continue;
        }

        const auto& numbers = numberOptions();
        const auto known = std::find_if (numbers.begin(), numbers.end(), [&] (const auto& o) { return arg == o.name; });
        if (known != numbers.end())
        {
            const auto text = value();
            if (! text)
                return UsageError { arg + " needs a value" };
            const auto number = readNumber (*text, known->whole);
            if (! number)
                return UsageError { arg + ": '" + *text + "' is not a number" };
            // Both limits are inclusive: "--tilt -100" is accepted, while "--drubb 101" yields
            // "--drubb: 101 is outside 0 to 100".
            if (*number < known->minimum || *number > known->maximum)
                return UsageError { arg + ": " + *text + " is outside " + juce::String (known->minimum) + " to "
                                    + juce::String (known->maximum) };
            known->apply (options, *number);
            continue;
        }

        // A lone "-" counts as positional; a negative knob value never reaches here because
        // value() has already consumed it.
        if (arg.startsWith ("-") && arg.length() > 1)
            return UsageError { "unknown option " + arg + " (see --help)" };
        positional.add (arg);
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Batch mode leaves input and output empty, and its inputs are not checked for their extension
    // here.
    if (options.outputFolder)
    {
        if (options.demo || options.plot || positional.isEmpty())
            return UsageError { "-o takes one or more INPUT files, without --demo or --plot" };
        for (const auto& path : positional)
            options.batchInputs.add (cwd.getChildFile (path));
        return options;
    }

    // With --demo the only positional is the output, so expected - 1 selects index 0; otherwise
    // the output is the second positional.
    const int expected = options.demo ? 1 : 2;
    if (positional.size() != expected)
        return UsageError { options.demo ? "--demo takes one OUTPUT.wav" : "expected INPUT and OUTPUT.wav (see --help)" };

    if (! options.demo)
        options.input = cwd.getChildFile (positional[0]);
    options.output = cwd.getChildFile (positional[expected - 1]);
    if (! options.output.hasFileExtension ("wav;aif;aiff;flac"))
        return UsageError { "the output must be a .wav, .aiff or .flac file: " + options.output.getFullPathName() };
    // The plot extension is only checked here, since batch mode has already rejected --plot.
    if (options.plot && ! options.plot->hasFileExtension ("png"))
        return UsageError { "the plot must be a .png file: " + options.plot->getFullPathName() };
    return options;
}
} // namespace vellotrax::render
