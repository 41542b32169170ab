// The X server's side of DesktopScale: fetches the two properties through the framework's
// connection and its dynamically loaded X library, so the plug-in links no X library itself.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "editor/DesktopScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vellotrax::DesktopScale
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    using juce::XWindowSystemUtilities::GetXProperty;

    // In 32-bit units, as the server counts; both properties are a few KiB on a desktop.
    constexpr long resourcesLimit = 65536; // 256 KiB
    constexpr long settingsLimit = 16384;  // 64 KiB

    std::optional<double> resourcesDpi (::Display* display, ::Window root)
    {
        const GetXProperty property (display, root, XA_RESOURCE_MANAGER, 0, resourcesLimit, false, XA_STRING);
        if (! property.success || property.actualFormat != 8)
            return std::nullopt;

        std::string_view text (reinterpret_cast<const char*> (property.data), property.numItems);
        if (property.bytesLeft > 0) // cut at the limit: its last line may be cut short
            text = text.substr (0, text.rfind ('\n') + 1);
        return xftDpiFromResources (text);
    }

    XSettings settings (::Display* display, int screen)
    {
        const auto selection = juce::XWindowSystemUtilities::Atoms::getIfExists (display, ("_XSETTINGS_S" + std::to_string (screen)).c_str());
        const auto settingsAtom = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_XSETTINGS_SETTINGS");
        if (selection == None || settingsAtom == None)
            return {};

        const auto owner = juce::X11Symbols::getInstance()->xGetSelectionOwner (display, selection);
        if (owner == None)
            return {};

        // An owner that is gone by now makes a protocol error, which the framework's
        // handler ignores, and no property.
        // A longer property is ignored whole, as the framework's own reader ignores it.
        const GetXProperty property (display, owner, settingsAtom, 0, settingsLimit, false, AnyPropertyType);
        if (! property.success || property.actualFormat != 8 || property.bytesLeft > 0)
            return {};
        return readXSettings (property.data, property.numItems);
    }
} // namespace

std::optional<double> publishedOnDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return std::nullopt;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    const auto screen = x->xDefaultScreen (display);
    return publishedScale (resourcesDpi (display, x->xRootWindow (display, screen)), settings (display, screen));
}
#else
std::optional<double> publishedOnDisplay()
{
    return std::nullopt;
}
#endif
} // namespace vellotrax::DesktopScale
