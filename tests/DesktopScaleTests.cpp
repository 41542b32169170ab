/*
 * Tests DesktopScale's three parts: parsing Xft.dpi out of resource database text, decoding an
 * XSettings property into xftDpi and windowScalingFactor, and publishedScale, which combines both
 * sources. Properties are built with test::XSettingsBytes in either byte order, and readProperty
 * copies just a prefix of them so truncation at every byte is exercised. Damaged input must yield
 * only the settings read before the damage, never a wrong value.
 */
#include "XSettingsBytes.h"
#include "editor/DesktopScale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace vellotrax;
using vellotrax::test::XSettingsBytes;
using namespace std::string_literals;

namespace
{
/** The settings read from the first bytes of a property, copied to exactly that length so
    that a read past them is a read past the end. */
DesktopScale::XSettings readProperty (const test::XSettingsBytes& property, std::size_t cut = SIZE_MAX)
{
    const auto& all = property.data();
    // cut defaults to SIZE_MAX, so min keeps the whole property; a smaller cut keeps that many
    // bytes in a vector of exactly that size.
    const std::vector<unsigned char> bytes (all.begin(), all.begin() + (std::ptrdiff_t) std::min (cut, all.size()));
    return DesktopScale::readXSettings (bytes.data(), bytes.size());
}

// Xft/DPI is stored in 1024ths of a dot per inch, as the publishedScale cases show (144 * 1024
// gives 1.5), so this is 192 dpi.
constexpr std::uint32_t dpi192 = 192 * 1024;
} // namespace

TEST (DesktopScale, XftDpiFromTheResourceDatabase)
{
    struct Case
    {
        std::string text;
        std::optional<double> dpi;
    };
    // Accepted: decimals, spaces around the colon, CRLF and other keys around it. Rejected: a
    // missing colon, a longer key, empty, negative, zero, exponent, two dots, a lone dot, an
    // overflowing number and an embedded NUL.
    const Case cases[] {
        { "Xft.dpi:\t192\n", 192.0 },
        { "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144.0 },
        { "  Xft.dpi :  120.5\r\n", 120.5 },
        { "Xft.dpi:\t96\nXft.dpi:\t192", 192.0 },   // the later line holds, as in the database
        { "Xft.dpi:\t192\nXft.dpi:\tbig\n", {} },    // ... also when it is damaged
        { "", {} },
        { "Xcursor.size:\t48\n", {} },
        { "Xft.dpix:\t192\n", {} },
        { "Xft.dpi\t192\n", {} },
        { "Xft.dpi:\n", {} },
        { "Xft.dpi:\t-192\n", {} },
        { "Xft.dpi:\t0\n", {} },
        { "Xft.dpi:\t1e3\n", {} },
        { "Xft.dpi:\t1.9.2\n", {} },
        { "Xft.dpi:\t.\n", {} },
        { "Xft.dpi:\t1000000000000\n", {} },
        { "Xft.dpi:\t19\0" "2\n"s, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DesktopScale::xftDpiFromResources (c.text), c.dpi) << c.text;
}

TEST (DesktopScale, XSettingsInEitherByteOrderAmongOtherSettings)
{
    // Each byte order must decode the same values from among string and colour settings.
    for (const bool msb : { false, true })
    {
        SCOPED_TRACE (msb ? "MSB first" : "LSB first");
        const auto settings = readProperty (XSettingsBytes (msb)
                                  .string ("Net/ThemeName", "Adwaita")
                                  .colour ("Gtk/Colour")
                                  .integer ("Xft/DPI", dpi192)
                                  .string ("Gtk/FontName", "Cantarell 11")
                                  .integer ("Gdk/WindowScalingFactor", 2));
        EXPECT_EQ (settings.xftDpi, (int) dpi192);
        EXPECT_EQ (settings.windowScalingFactor, 2);
    }

    // 0xfffffffe read as a signed 32-bit value is -2.
    const auto negative = readProperty (XSettingsBytes().integer ("Gdk/WindowScalingFactor", 0xfffffffe));
    EXPECT_EQ (negative.windowScalingFactor, -2) << "INT32";
    // A string setting named Xft/DPI is ignored even though its text is a number.
    const auto asText = readProperty (XSettingsBytes().string ("Xft/DPI", "196608"));
    EXPECT_EQ (asText.xftDpi, std::nullopt) << "only an integer is one";
}

TEST (DesktopScale, DamagedXSettingsGiveOnlyTheSettingsBeforeTheDamage)
{
    const auto both = XSettingsBytes().integer ("Xft/DPI", dpi192).integer ("Gdk/WindowScalingFactor", 2);

    // Every cut: a setting is there whole or not at all.
    for (std::size_t cut = 0; cut <= both.data().size(); ++cut)
    {
        const auto settings = readProperty (both, cut);
        // value_or lets a setting that was dropped pass, but not one read wrongly.
        EXPECT_EQ (settings.xftDpi.value_or ((int) dpi192), (int) dpi192) << cut;
        EXPECT_EQ (settings.windowScalingFactor.value_or (2), 2) << cut;
        // The scaling factor is the last setting, so only the whole property yields it.
        EXPECT_EQ (settings.windowScalingFactor.has_value(), cut == both.data().size()) << cut;
    }
    // The first setting ends exactly at byte 32: one byte less and Xft/DPI is dropped.
    EXPECT_EQ (readProperty (both, 31).xftDpi, std::nullopt);
    EXPECT_EQ (readProperty (both, 32).xftDpi, (int) dpi192);

    // A setting of type 3 named "X", whose length no reader can know.
    const std::initializer_list<unsigned char> unknownType { 3, 0, 1, 0, 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    // A name length of 0xffff with only one name byte after it.
    const std::initializer_list<unsigned char> longName { 0, 0, 0xff, 0xff, 'X', 0, 0, 0 };
    // A string setting whose value length is 0xffffffff.
    const std::initializer_list<unsigned char> longString { 1, 0, 1, 0, 'A', 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0 };
    struct Case
    {
        const char* what;
        XSettingsBytes bytes;
        std::optional<int> xftDpi;
    };
    const Case cases[] {
        { "unknown byte order", XSettingsBytes().integer ("Xft/DPI", dpi192).byteOrder (2), {} },
        { "unknown type first", XSettingsBytes().raw (unknownType).integer ("Xft/DPI", dpi192).count (2), {} },
        { "a name longer than the rest", XSettingsBytes().raw (longName).count (1), {} },
        { "a string longer than the rest", XSettingsBytes().integer ("Xft/DPI", dpi192).raw (longString).count (2), (int) dpi192 },
        { "fewer settings than counted", XSettingsBytes().integer ("Xft/DPI", dpi192).count (0xffffffff), (int) dpi192 },
        { "more settings than counted", XSettingsBytes().integer ("Xft/DPI", dpi192).count (0), {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readProperty (c.bytes).xftDpi, c.xftDpi) << c.what;
    // A null pointer with zero length gives no settings.
    EXPECT_EQ (DesktopScale::readXSettings (nullptr, 0).xftDpi, std::nullopt);
}

TEST (DesktopScale, PublishedScaleIsTheLargestUsableOne)
{
    using XS = DesktopScale::XSettings;
    struct Case
    {
        const char* desktop;
        std::optional<double> resourcesDpi;
        XS settings;
        std::optional<double> scale;
    };
    // The scale is the largest usable of dpi / 96, XSettings DPI / 1024 / 96 and the window
    // scaling factor, not their product: with 192 dpi and factor 2 it stays 2; 120 * 1024 gives
    // 1.25. Zero, negative or huge values are ignored.
    const Case cases[] {
        { "nothing published", {}, {}, {} },
        { "xrdb alone", 192.0, {}, 2.0 },
        { "KDE, Xfce at 150 %", 144.0, { 144 * 1024, {} }, 1.5 },
        { "GNOME at 200 %, DPI unscaled", 192.0, { 96 * 1024, 2 }, 2.0 },
        { "GNOME at 200 %, DPI scaled", 192.0, { 192 * 1024, 2 }, 2.0 },
        { "window scale alone", {}, { {}, 2 }, 2.0 },
        { "100 % published", 96.0, { 96 * 1024, 1 }, 1.0 },
        { "larger text at 100 %", {}, { 120 * 1024, 1 }, 1.25 },
        { "unusable values", 96.0 * 100, { -96 * 1024, 0 }, {} },
        { "an unusable value beside a usable one", 1e9, { {}, 2 }, 2.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DesktopScale::publishedScale (c.resourcesDpi, c.settings), c.scale) << c.desktop;
}
