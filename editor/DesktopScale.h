#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

/** The scale a Linux desktop publishes on the X server for its applications, which the
    server's pixel density does not show (it reports 96 dpi on most scaled desktops):
    Xft.dpi in the resource database (what xrdb sets) and the XSETTINGS daemon's Xft/DPI
    and Gdk/WindowScalingFactor. Any client may set these properties, so the readers take
    their bytes as untrusted. */
namespace vellotrax::DesktopScale
{
/** What the XSETTINGS daemon publishes that tells the scale. */
struct XSettings
{
    std::optional<int> xftDpi;              // in 1/1024 dpi
    std::optional<int> windowScalingFactor; // whole steps
};

/** Xft.dpi from the text of the root window's RESOURCE_MANAGER property; nothing when the
    text names none or its value is not a plain positive number. */
[[nodiscard]] std::optional<double> xftDpiFromResources (std::string_view resources) noexcept;

/** The two settings from the bytes of an _XSETTINGS_SETTINGS property: nothing from a
    damaged header; reading stops at the first setting that does not fit or has an unknown
    type, and the settings before it count. */
[[nodiscard]] XSettings readXSettings (const unsigned char* data, std::size_t size) noexcept;

/** The largest scale published, each relative to 96 dpi, as the desktops differ in which
    of them they scale; nothing when none is a usable value. */
[[nodiscard]] std::optional<double> publishedScale (std::optional<double> resourcesDpi, const XSettings& settings) noexcept;

/** The scale published on the display the framework opened; nothing without one. */
[[nodiscard]] std::optional<double> publishedOnDisplay();
} // namespace vellotrax::DesktopScale
