#include "editor/EditorSize.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

namespace vellotrax::EditorSize
{
namespace
{
    constexpr const char* sizeKey = "sizePercent";
    constexpr double referenceDpi = 96.0;

    juce::PropertiesFile::Options fileOptions()
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1; // saved when chosen, not from a timer
        return options;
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
    const auto file = settingsFile();
    if (! file.existsAsFile())
        return std::nullopt;

    const juce::PropertiesFile settings (file, fileOptions());
    const auto text = settings.getValue (sizeKey).trim();
    if (! text.containsOnly ("0123456789") || text.length() > 3)
        return std::nullopt;

    const int percent = text.getIntValue();
    return isOffered (percent) ? std::optional<int> (percent) : std::nullopt;
}

bool saveChoice (int percent)
{
    if (! isOffered (percent))
        return false;

    // The framework's properties file writes a temporary file beside this one and
    // renames it over it: a damaged file is replaced whole.
    juce::PropertiesFile settings (settingsFile(), fileOptions());
    settings.setValue (sizeKey, percent);
    return settings.save();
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
    if (juce::JUCEApplicationBase::isStandaloneApp())
        return 1.0;

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr || ! juce::approximatelyEqual (display->scale, 1.0))
        return 1.0;
    return scaleForDpi (display->dpi);
}
} // namespace vellotrax::EditorSize
