#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

/** The window's size choice: the steps the editor offers, where the user's choice is
    remembered (one file per user, shared by every instance and format, never part of a
    plug-in state), and the size a window opens at before anything was chosen. */
namespace vellotrax::EditorSize
{
/** In percent of the 480x404 layout; the host's scale multiplies with them. */
inline constexpr std::array<int, 5> percents { 100, 125, 150, 175, 200 };

[[nodiscard]] bool isOffered (int percent) noexcept;

/** $XDG_CONFIG_HOME/VELLOTRAX/editor.settings, or under ~/.config when that is unset. */
[[nodiscard]] juce::File settingsFile();

/** The remembered choice; nothing when the file is missing, not a regular file, damaged
    or names another size. */
[[nodiscard]] std::optional<int> loadChoice();

/** Writes the file whole beside the old one and then replaces it, so that a reader
    never sees half a file. */
bool saveChoice (int percent);

/** The size a window opens at without a remembered choice: a host that scales the window
    itself gets 100 %; otherwise the desktop's scale, as the nearest offered step. */
[[nodiscard]] int defaultPercent (float hostScale, double desktopScale) noexcept;

/** The desktop's scale from the display's DPI, rounded as the framework rounds it for its
    own windows (96 dpi is 100 %); 1 for a DPI it cannot use. */
[[nodiscard]] double scaleForDpi (double dpi) noexcept;

/** The part of the desktop's scale nothing applies to this window yet: the scale the
    desktop publishes (DesktopScale), else the one its display's DPI gives, over what the
    framework already applies. It scales the standalone app's window by the window scaling
    factor it reads, or else by the DPI, and keeps 1 inside plug-ins on Linux. */
[[nodiscard]] double unappliedDesktopScale();
} // namespace vellotrax::EditorSize
