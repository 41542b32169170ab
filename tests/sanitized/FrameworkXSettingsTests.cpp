// The framework's own reader of the desktop's XSETTINGS, which every window of ours
// runs at start and on each change, and which any client on the display may set. A
// stand-in X server hands it each property in a heap block of exactly its bytes, so a
// read past them is a sanitizer report here.

#include "XSettingsBytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// After gtest: the X headers define None, which gtest uses as a name.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

using juce::X11Symbols;
using juce::XWindowSystemUtilities::XSetting;
using juce::XWindowSystemUtilities::XSettings;
using vellotrax::test::XSettingsBytes;

namespace
{
std::vector<unsigned char> served;
long requestedUnits = 0;

Atom internAtom (::Display*, const char* name, Bool) { return std::strcmp (name, "_XSETTINGS_SETTINGS") == 0 ? 101 : 102; }

::Window selectionOwner (::Display*, Atom) { return 7; }

int getProperty (::Display*, ::Window, Atom property, long offset, long units, Bool, Atom, Atom* type,
                 int* format, unsigned long* items, unsigned long* left, unsigned char** data)
{
    requestedUnits = units;
    const auto start = std::min (served.size(), (std::size_t) offset * 4);
    const auto count = std::min (served.size() - start, (std::size_t) units * 4);
    *data = static_cast<unsigned char*> (std::malloc (std::max<std::size_t> (count, 1)));
    std::copy_n (served.begin() + (std::ptrdiff_t) start, count, *data);
    *type = property;
    *format = 8;
    *items = count;
    *left = served.size() - start - count;
    return Success;
}

void freeData (void* data) { std::free (data); }

std::string describe (const XSetting& s)
{
    auto text = s.name + " ";
    if (s.type == XSetting::Type::integer) text << "int " << s.integerValue;
    if (s.type == XSetting::Type::string) text << "string \"" << s.stringValue << "\"";
    if (s.type == XSetting::Type::colour) text << "colour " << s.colourValue.toDisplayString (true);
    if (s.type == XSetting::Type::invalid) text << "invalid";
    return text.toStdString();
}

// Every type, names and strings with and without padding, an empty string, a negative integer.
XSettingsBytes desktopSettings (bool msbFirst)
{
    return XSettingsBytes (msbFirst)
        .string ("Net/ThemeName", "Adwaita-dark")
        .integer ("Xft/DPI", 98304)
        .integer ("Gdk/WindowScalingFactor", 0xfffffffe)
        .string ("Gtk/CursorThemeName", "")
        .string ("Net/FallbackIconTheme", "gnome")
        .colour ("Gtk/Colour");
}

const std::vector<std::string> desktopSettingsRead {
    "Net/ThemeName string \"Adwaita-dark\"", "Xft/DPI int 98304", "Gdk/WindowScalingFactor int -2",
    "Gtk/CursorThemeName string \"\"",      "Net/FallbackIconTheme string \"gnome\"", "Gtk/Colour colour FFFF0000",
};

class FrameworkXSettings : public ::testing::Test, private XSettings::Listener
{
protected:
    void SetUp() override
    {
        swapXlib();
        startReading();
    }

    void TearDown() override
    {
        reader->removeListener (this);
        reader.reset();
        swapXlib();
    }

    // A reader that has read nothing yet, as when a window first opens.
    void startReading()
    {
        if (reader != nullptr)
            reader->removeListener (this);
        served.clear();
        reader = XSettings::createXSettings (reinterpret_cast<::Display*> (&served));
        reader->addListener (this);
    }

    // What the reader announces when the property changes to these bytes.
    std::vector<std::string> read (const std::vector<unsigned char>& property)
    {
        served = property;
        announced.clear();
        reader->update();
        return announced;
    }

    // A damaged property changes nothing: had the reader kept part of it, or its
    // serial, the whole one sent next would not be announced in full.
    void expectIgnored (const std::vector<unsigned char>& damaged, bool msbFirst = false)
    {
        EXPECT_EQ (read (damaged), std::vector<std::string>());
        EXPECT_EQ (read (desktopSettings (msbFirst).data()), desktopSettingsRead);
    }

private:
    // Puts the stand-in's functions in for the framework's, or back.
    void swapXlib()
    {
        auto& x = *X11Symbols::getInstance();
        std::swap (x.xInternAtom, saved.xInternAtom);
        std::swap (x.xGetSelectionOwner, saved.xGetSelectionOwner);
        std::swap (x.xGetWindowProperty, saved.xGetWindowProperty);
        std::swap (x.xFree, saved.xFree);
    }

    void settingChanged (const XSetting& s) override { announced.push_back (describe (s)); }

    struct
    {
        decltype (X11Symbols::xInternAtom) xInternAtom = internAtom;
        decltype (X11Symbols::xGetSelectionOwner) xGetSelectionOwner = selectionOwner;
        decltype (X11Symbols::xGetWindowProperty) xGetWindowProperty = getProperty;
        decltype (X11Symbols::xFree) xFree = freeData;
    } saved; // the stand-in's functions while the framework's are out, and the other way round
    std::unique_ptr<XSettings> reader;
    std::vector<std::string> announced;
};

TEST_F (FrameworkXSettings, WellFormedPropertiesReadInEitherByteOrderAndOnlyLaterChangesAreAnnounced)
{
    for (bool msbFirst : { false, true })
    {
        SCOPED_TRACE (msbFirst ? "MSB first" : "LSB first");
        startReading();
        EXPECT_EQ (read (desktopSettings (msbFirst).data()), desktopSettingsRead);
    }

    startReading();
    read (desktopSettings (false).data());
    const auto later = XSettingsBytes().serial (8).changedAt (8).integer ("Xft/DPI", 110592).changedAt (3).string ("Net/ThemeName", "x");
    EXPECT_EQ (read (later.data()), std::vector<std::string> { "Xft/DPI int 110592" });
}

TEST_F (FrameworkXSettings, APropertyCutShortReadsItsWholeSettingsOrNothing)
{
    for (bool msbFirst : { false, true })
    {
        const auto whole = desktopSettings (msbFirst);
        const auto ends = whole.settingEnds();

        for (std::size_t length = 0; length < whole.data().size(); ++length)
        {
            SCOPED_TRACE ((msbFirst ? "MSB first, cut to " : "LSB first, cut to ") + std::to_string (length));
            startReading();
            const std::vector<unsigned char> cut (whole.data().begin(), whole.data().begin() + (std::ptrdiff_t) length);
            const auto complete = (std::size_t) (std::find (ends.begin(), ends.end(), length) - ends.begin());

            if (complete < ends.size()) // the header's count only caps the settings read
                EXPECT_EQ (read (cut), std::vector<std::string> (desktopSettingsRead.begin(), desktopSettingsRead.begin() + (std::ptrdiff_t) complete));
            else
                expectIgnored (cut, msbFirst);
        }
    }
}

TEST_F (FrameworkXSettings, DamagedLengthsAndTypesChangeNothing)
{
    // Offsets in the LSB property: the first setting's name length at 14, its value's length at 36.
    const auto size = desktopSettings (false).data().size();
    const struct { const char* name; std::size_t offset; int width; std::uint32_t value; } cases[] {
        { "name length 0xffff", 14, 2, 0xffff },
        { "name length one past the end", 14, 2, (std::uint32_t) (size - 16 + 1) },
        { "name length running over the serial", 14, 2, 17 },
        { "string length 0xffffffff", 36, 4, 0xffffffff },
        { "string length 2^32 - 3, which pads to 0 in 32 bits", 36, 4, 0xfffffffd },
        { "string length one past the end", 36, 4, (std::uint32_t) (size - 40 + 1) },
        { "unknown type in the first setting", 12, 1, 3 },
        { "unknown type in the second setting", 52, 1, 0xff },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startReading();
        auto damaged = desktopSettings (false).data();
        for (int i = 0; i < c.width; ++i)
            damaged[c.offset + (std::size_t) i] = (unsigned char) (c.value >> (8 * i));
        expectIgnored (damaged);
    }
}

TEST_F (FrameworkXSettings, AnyByteChangedIsReadWithinTheProperty)
{
    for (bool msbFirst : { false, true })
    {
        const auto whole = desktopSettings (msbFirst).data();
        for (std::size_t i = 0; i < whole.size(); ++i)
            for (unsigned char value : { 0x00, 0x01, 0x03, 0x7f, 0x80, 0xfd, 0xff })
            {
                auto damaged = whole;
                damaged[i] = value;
                read (damaged);
            }
    }
}

TEST_F (FrameworkXSettings, AtMost64KiBIsFetchedAndALongerPropertyIsIgnored)
{
    const auto withValueOf = [] (std::size_t valueBytes) { return XSettingsBytes().string ("Net/ThemeName", std::string (valueBytes, 'x')).data(); };
    const auto overhead = withValueOf (0).size();

    EXPECT_EQ (read (withValueOf (65536 - overhead)).size(), 1u);
    EXPECT_EQ (requestedUnits, 65536 / 4);
    startReading();
    expectIgnored (withValueOf (65536 - overhead + 4));
}
} // namespace
