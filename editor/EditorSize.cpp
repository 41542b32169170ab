#include "editor/EditorSize.h"

#include "editor/DesktopScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

namespace vellotrax::EditorSize
{
namespace
{
    constexpr const char* sizeKey = "sizePercent";
    constexpr double referenceDpi = 96.0;

    /** The file in the framework's settings format, which reads only a regular file of
        bounded size, without waiting, and writes a new file whole beside the old one. */
    std::unique_ptr<juce::PropertiesFile> openSettings()
    {
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1; // saved when asked, never from a timer
        return std::make_unique<juce::PropertiesFile> (settingsFile(), options);
    }
} // namespace

bool isOffered (int percent) noexcept
{
    return std::find (percents.begin(), percents.end(), percent) != percents.end();
}

juce::File settingsFile()
{
    // The framework's own configuration folder ignores XDG_CONFIG_HOME.
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto folder = juce::File::isAbsolutePath (xdg) ? juce::File (xdg) : juce::File ("~/.config");
    return folder.getChildFile ("VELLOTRAX").getChildFile ("editor.settings");
}

std::optional<int> loadChoice()
{
    const auto value = openSettings()->getValue (sizeKey).trim();
    if (value.isEmpty() || value.length() > 3 || ! value.containsOnly ("0123456789"))
        return std::nullopt;

    const int percent = value.getIntValue();
    return isOffered (percent) ? std::optional<int> (percent) : std::nullopt;
}

bool saveChoice (int percent)
{
    if (! isOffered (percent))
        return false;

    // Whatever else the file holds stays; a damaged file is replaced whole.
    const auto settings = openSettings();
    settings->setValue (sizeKey, percent);
    return settings->saveIfNeeded();
}

int defaultPercent (float hostScale, double desktopScale) noexcept
{
    if (! juce::approximatelyEqual (hostScale, 1.0f) || ! std::isfinite (desktopScale))
        return 100;

    const auto wanted = desktopScale * 100.0;
    return *std::min_element (percents.begin(), percents.end(),
                              [wanted] (int a, int b) { return std::abs (a - wanted) < std::abs (b - wanted); });
}

double scaleForDpi (double dpi) noexcept
{
    if (! std::isfinite (dpi) || dpi <= 0.0)
        return 1.0;
    return std::round (dpi / referenceDpi);
}

double unappliedDesktopScale()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr || ! (display->scale > 0.0))
        return 1.0;

    // What the desktop publishes comes first: most X servers report 96 dpi whatever the screen.
    const auto desktop = DesktopScale::publishedOnDisplay().value_or (scaleForDpi (display->dpi));
    // The framework already scales the app's window by its own, narrower reading of the
    // desktop (the window scaling factor, else the DPI), and a plug-in's by 1.
    return desktop / display->scale;
}
} // namespace vellotrax::EditorSize
