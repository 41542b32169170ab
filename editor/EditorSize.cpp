#include "editor/EditorSize.h"

#include "plugin/StateBlob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

namespace vellotrax::EditorSize
{
namespace
{
    // The framework's properties-file format, read and written here directly: its own
    // reader would parse a damaged file of any size and depth on the host's GUI thread.
    constexpr const char* rootTag = "PROPERTIES";
    constexpr const char* valueTag = "VALUE";
    constexpr const char* sizeKey = "sizePercent";
    constexpr juce::int64 largestFileRead = 4096; // what the editor writes is under 200 bytes
    constexpr int deepestNesting = 4;
    constexpr double referenceDpi = 96.0;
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
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || file.getSize() > largestFileRead || ! file.loadFileAsData (bytes))
        return std::nullopt;

    const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    if (! isValidUtf8 (text) || ! isNestedAtMost (text, deepestNesting))
        return std::nullopt;

    const auto xml = juce::parseXMLIfTagMatches (juce::String::fromUTF8 (text.data(), (int) text.size()), rootTag);
    if (xml == nullptr)
        return std::nullopt;

    juce::String value;
    for (const auto* entry : xml->getChildWithTagNameIterator (valueTag))
        if (entry->getStringAttribute ("name") == sizeKey)
            value = entry->getStringAttribute ("val").trim();

    if (value.isEmpty() || value.length() > 3 || ! value.containsOnly ("0123456789"))
        return std::nullopt;

    const int percent = value.getIntValue();
    return isOffered (percent) ? std::optional<int> (percent) : std::nullopt;
}

bool saveChoice (int percent)
{
    if (! isOffered (percent))
        return false;

    juce::XmlElement root (rootTag);
    auto* entry = root.createNewChildElement (valueTag);
    entry->setAttribute ("name", sizeKey);
    entry->setAttribute ("val", percent);

    // Written to a temporary file beside the old one, then renamed over it: a reader
    // never sees half a file, and a damaged one is replaced whole.
    const auto file = settingsFile();
    return file.getParentDirectory().createDirectory().wasOk() && root.writeTo (file);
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
