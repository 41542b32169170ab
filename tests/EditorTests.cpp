/*
 * Tests the plug-in editor through OpenEditor, which owns a VellotraxAudioProcessor and the editor
 * it creates. The Editor tests cover the fixed 480 by 404 layout held in one scaled child,
 * shrinking, knob geometry, value boxes and typed input, knobs following host changes,
 * double-click reset, and PNG snapshots checked at chosen pixels. The EditorSize tests cover the
 * size menu, right-click handling, how a chosen percentage reaches open editors and later
 * instances through a settings file under a ScopedConfigFolder, how damaged files fall back to 100
 * %, and how the default follows the desktop scale and host scale.
 */
#include "TestHelpers.h"
#include "editor/EditorSize.h"
#include "editor/Palette.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

using namespace vellotrax;
using namespace vellotrax::test;
using Rect = juce::Rectangle<int>;

namespace
{
/** An editor on its processor, as a host opens it. */
struct OpenEditor
{
    // createEditor returns a base pointer; the dynamic_cast gives null if it is another type,
    // which the first Editor test asserts against.
    OpenEditor() : editor (dynamic_cast<VellotraxAudioProcessorEditor*> (processor.createEditor())) {}

    /** The editor's one child, which holds the 100 % layout and is scaled to the chosen size. */
    juce::Component& layout() const { return *editor->getChildComponent (0); }
    // Indices follow layoutAt100Percent: 0 title, 1 vendor, 2 to 5 captions, 6 to 9 knobs.
    juce::Component& child (int index) const { return *layout().getChildComponent (index); }

    /** The knob under a caption: children come as title, vendor, four captions, four knobs. */
    juce::Slider& slider (const char* caption) const
    {
        const juce::StringArray captions { "DRUBB", "FLEK", "SQUEEZE", "TILT" };
        // indexOf gives 0 to 3 for the known captions; the cast to a reference throws
        // std::bad_cast if the child found is not a Slider.
        return dynamic_cast<juce::Slider&> (child (6 + captions.indexOf (caption)));
    }

    static juce::Label& valueBox (juce::Slider& s)
    {
        // The first Label child of a slider is taken as its text box.
        for (auto* c : s.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                return *label;
        // Throws rather than returning a null reference when the slider has no text box.
        throw std::runtime_error ("no value box");
    }

    // Declared before editor, so it is built first, as the editor's initializer needs it, and
    // destroyed after the editor.
    VellotraxAudioProcessor processor;
    std::unique_ptr<VellotraxAudioProcessorEditor> editor;
};

// Title, vendor, the four captions, then the four knobs.
const Rect layoutAt100Percent[] { { 16, 6, 298, 32 },    { 314, 6, 150, 32 },   { 16, 58, 448, 22 },   { 16, 244, 149, 22 },
                                  { 165, 244, 149, 22 }, { 314, 244, 150, 22 }, { 159, 80, 162, 154 }, { 34, 266, 112, 124 },
                                  { 183, 266, 112, 124 }, { 333, 266, 112, 124 } };

// Compares red, green and blue within a tolerance and ignores alpha; a tolerance of 0 demands the
// exact colour, used for flat fills, while arcs keep 24 for their antialiased edges.
bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

juce::File snapshotFolder()
{
    // The environment variable, when set, overrides the folder fixed at build time.
    const auto env = juce::SystemStats::getEnvironmentVariable ("VELLOTRAX_SNAPSHOT_DIR", {});
    return juce::File (env.isNotEmpty() ? env : VELLOTRAX_SNAPSHOT_DIR);
}

juce::Image snapshot (const OpenEditor& open, const juce::String& name)
{
    // Renders the whole editor with its children at scale 1, so the image is in window pixels at
    // the chosen size.
    const auto image = open.editor->createComponentSnapshot (open.editor->getLocalBounds(), true, 1.0f);
    const auto file = snapshotFolder().getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    // Deleted first because a JUCE FileOutputStream on an existing file writes at its end.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    // The returned image is what the tests inspect; whether the PNG was written is not checked.
    return image;
}
} // namespace

TEST (Editor, OpensAtItsFixedSizeWithTenChildrenInPlace)
{
    OpenEditor open;
    ASSERT_NE (open.editor, nullptr);
    EXPECT_EQ (open.editor->getWidth(), 480);
    EXPECT_EQ (open.editor->getHeight(), 404);
    EXPECT_FALSE (open.editor->isResizable());

    const auto& expected = layoutAt100Percent;
    // The editor holds only the layout child; the ten parts are inside it.
    ASSERT_EQ (open.editor->getNumChildComponents(), 1);
    ASSERT_EQ (open.layout().getNumChildComponents(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (open.child (i).getBounds(), expected[i]) << i;
}

TEST (Editor, ShrinksFromTheBottomWithoutNegativeSizes)
{
    struct Case
    {
        int height;
        Rect drubbKnob, flekCaption, flekKnob;
    };
    // Each case's content ends at height - 14: at 300 the FLEK knob at y 266 keeps 300 - 14 - 266
    // = 20 px; at 240 the lower row collapses to zero height at y 226, where DRUBB also ends (80 +
    // 146); at 30 everything sits at y 44 with no height.
    const Case cases[] {
        { 300, { 159, 80, 162, 154 }, { 16, 244, 149, 22 }, { 34, 266, 112, 20 } },
        { 240, { 159, 80, 162, 146 }, { 16, 226, 149, 0 }, { 34, 226, 112, 0 } },
        { 100, { 159, 80, 162, 6 }, { 16, 86, 149, 0 }, { 34, 86, 112, 0 } },
        { 30, { 159, 44, 162, 0 }, { 16, 44, 149, 0 }, { 34, 44, 112, 0 } },
    };
    for (const auto& c : cases)
    {
        OpenEditor open;
        open.editor->setSize (480, c.height);
        EXPECT_EQ (open.child (6).getBounds(), c.drubbKnob) << c.height;
        EXPECT_EQ (open.child (3).getBounds(), c.flekCaption) << c.height;
        EXPECT_EQ (open.child (7).getBounds(), c.flekKnob) << c.height;
        for (auto* child : open.editor->getChildren())
            EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << c.height;
    }
}

TEST (Editor, KnobGeometryForBothKnobSizes)
{
    // Both sizes follow radius = min (width, height) / 2 - 10 and arc radius = radius + 6: 126 / 2
    // - 10 = 53 and 96 / 2 - 10 = 38.
    const auto large = TessarondLookAndFeel::knobGeometry (0, 0, 162, 126);
    EXPECT_EQ (large.radius, 53.0f);
    EXPECT_EQ (large.centreX, 81.0f);
    EXPECT_EQ (large.centreY, 63.0f);
    EXPECT_EQ (large.arcRadius, 59.0f);

    const auto small = TessarondLookAndFeel::knobGeometry (0, 0, 112, 96);
    EXPECT_EQ (small.radius, 38.0f);
    EXPECT_EQ (small.centreX, 56.0f);
    EXPECT_EQ (small.centreY, 48.0f);
    EXPECT_EQ (small.arcRadius, 44.0f);
}

TEST (Editor, ValueBoxesShowTheParameterTextWithPercent)
{
    OpenEditor open;
    // The expected texts are the parameters' defaults.
    const std::pair<const char*, const char*> boxes[] { { "DRUBB", "35 %" }, { "FLEK", "20 %" }, { "SQUEEZE", "30 %" }, { "TILT", "0 %" } };
    for (const auto& [caption, text] : boxes)
        EXPECT_EQ (OpenEditor::valueBox (open.slider (caption)).getText(), text) << caption;

    auto& tilt = open.slider ("TILT");
    // TILT is the only bipolar knob.
    EXPECT_EQ (tilt.getMinimum(), -100.0);
    EXPECT_EQ (tilt.getMaximum(), 100.0);
}

TEST (Editor, TypedValuesSetTheParameter)
{
    // Out-of-range text is clamped (150 to 100, -3 to 0), text that is not a number gives 0, and
    // the box then shows the whole number.
    const std::pair<const char*, float> typed[] { { "42 %", 42.0f }, { "150", 100.0f }, { "-3", 0.0f }, { "nan", 0.0f } };
    for (const auto& [text, expected] : typed)
    {
        // A fresh editor per case, so earlier typing cannot carry over.
        OpenEditor open;
        auto& box = OpenEditor::valueBox (open.slider ("DRUBB"));
        box.setText (text, juce::sendNotificationSync);
        EXPECT_EQ (parameterValue (open.processor, "DRUBB"), expected) << text;
        EXPECT_EQ (box.getText(), juce::String ((int) expected) + " %") << text;
    }
}

TEST (Editor, AKnobFollowsAHostsChangeFromTheAudioThreadOnItsOwnTimer)
{
    OpenEditor open;
    auto& tilt = open.slider ("TILT");
    // Setting the parameter on another thread and joining stands in for a host's audio thread; no
    // message reaches the editor.
    std::thread ([&] { setParameter (open.processor, "TILT", -37.0f); }).join();

    // Nothing was posted for it: the knob moves when its timer next looks.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    // Waits up to two seconds, delivering messages so the knob's timer can run; exactlyEqual
    // compares without a float-equality warning.
    while (! juce::exactlyEqual (tilt.getValue(), -37.0) && std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        deliverPendingMessages();
    }
    EXPECT_EQ (tilt.getValue(), -37.0);
    EXPECT_EQ (OpenEditor::valueBox (tilt).getText(), "-37 %");
}

TEST (Editor, DoubleClickReturnsAKnobToItsDefault)
{
    OpenEditor open;
    auto& squeeze = open.slider ("SQUEEZE");
    // Both the parameter and the knob are set to 77, so the double-click has a value to undo.
    setParameter (open.processor, "SQUEEZE", 77.0f);
    deliverPendingMessages();
    squeeze.setValue (77.0);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // The point is the centre of a small knob as knobGeometry gives it, with a click count of 2.
    const juce::MouseEvent click (source, { 56.0f, 48.0f }, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &squeeze, &squeeze, juce::Time::getCurrentTime(), { 56.0f, 48.0f }, juce::Time::getCurrentTime(), 2, false);
    squeeze.mouseDoubleClick (click);
    // 30 is SQUEEZE's default, the same shown in its value box.
    EXPECT_EQ (parameterValue (open.processor, "SQUEEZE"), 30.0f);
}

TEST (Editor, SnapshotsShowHeaderBackgroundAndValueArcs)
{
    OpenEditor open;
    const auto defaults = snapshot (open, "editor-defaults");
    EXPECT_EQ (defaults.getWidth(), 480);
    // Flat fills are compared exactly.
    EXPECT_TRUE (near (defaults.getPixelAt (5, 5), Palette::header, 0));
    EXPECT_TRUE (near (defaults.getPixelAt (5, 200), Palette::background, 0));

    // TILT knob: centre (389, 314) in the window, arc radius 44; 9 and 3 o'clock on the arc.
    const auto left = [] (const juce::Image& i) { return i.getPixelAt (389 - 44, 314); };
    const auto right = [] (const juce::Image& i) { return i.getPixelAt (389 + 44, 314); };
    EXPECT_TRUE (near (left (defaults), Palette::knobTrack));
    // At the default of 0 both ends show only the track, as the value arc starts at the anchor.
    EXPECT_TRUE (near (right (defaults), Palette::knobTrack)) << "no value arc at the anchor";

    const std::tuple<float, const char*, juce::Colour, juce::Colour> tilts[] {
        { -100.0f, "editor-tilt-min", Palette::knobValue, Palette::knobTrack },
        { 100.0f, "editor-tilt-max", Palette::knobTrack, Palette::knobValue },
    };
    for (const auto& [value, name, leftColour, rightColour] : tilts)
    {
        setParameter (open.processor, "TILT", value);
        // The knob is moved without notification, only to redraw it at the parameter's value.
        open.slider ("TILT").setValue (value, juce::dontSendNotification);
        const auto image = snapshot (open, name);
        EXPECT_TRUE (near (left (image), leftColour)) << value;
        EXPECT_TRUE (near (right (image), rightColour)) << value;
    }

    // DRUBB at 100: the value arc covers the whole track. Centre (240, 143), arc radius 59.
    open.slider ("DRUBB").setValue (100.0, juce::sendNotificationSync);
    const auto full = snapshot (open, "editor-drubb-max");
    EXPECT_TRUE (near (full.getPixelAt (240 - 59, 143), Palette::knobValue));
    EXPECT_TRUE (near (full.getPixelAt (240 + 59, 143), Palette::knobValue));
    EXPECT_EQ (parameterValue (open.processor, "DRUBB"), 100.0f);
}

namespace
{
/** The area a child of the layout covers in the editor, i.e. on screen at the chosen size. */
juce::Rectangle<float> inEditor (const OpenEditor& open, int childIndex)
{
    auto& c = open.child (childIndex);
    // getLocalArea applies the layout's scaling, so this is the child's area in the editor's
    // pixels.
    return open.editor->getLocalArea (&c, c.getLocalBounds().toFloat());
}

juce::MouseEvent clickAt (juce::Component& target, juce::Point<float> where, juce::ModifierKeys mods)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return { source, where, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
             &target, &target, now, where, now, 1, false };
}
} // namespace

TEST (EditorSize, EachMenuSizeScalesTheWholeWindowUniformly)
{
    // The size choice is saved to and read from a settings file in this folder.
    const ScopedConfigFolder config;
    ASSERT_EQ (EditorSize::unappliedDesktopScale(), 1.0) << "the test display should be a 100 % desktop";
    OpenEditor open;
    EXPECT_EQ (open.editor->sizePercent(), 100);

    struct Case
    {
        int percent;
        int width, height;
    };
    // Each size is 480 by 404 times the factor, e.g. 480 * 1.25 = 600 and 404 * 1.25 = 505.
    const Case cases[] { { 100, 480, 404 }, { 125, 600, 505 }, { 150, 720, 606 }, { 175, 840, 707 }, { 200, 960, 808 } };

    // The menu lists exactly these sizes, the current one ticked; an item's ID is its size.
    std::vector<int> offered;
    const auto menu = open.editor->createSizeMenu();
    for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
    {
        offered.push_back (item.getItem().itemID);
        EXPECT_EQ (item.getItem().text, juce::String (item.getItem().itemID) + " %");
        EXPECT_EQ (item.getItem().isTicked, item.getItem().itemID == 100);
    }
    EXPECT_EQ (offered, (std::vector<int> { 100, 125, 150, 175, 200 }));

    // Largest first, so that shrinking back is covered as well as growing.
    for (auto c = std::rbegin (cases); c != std::rend (cases); ++c)
    {
        SCOPED_TRACE (c->percent);
        open.editor->chooseSize (c->percent);
        EXPECT_EQ (open.editor->getWidth(), c->width);
        EXPECT_EQ (open.editor->getHeight(), c->height);
        EXPECT_FALSE (open.editor->isResizable());
        // The same layout inside, every part scaled by the same factor.
        EXPECT_EQ (open.layout().getBounds(), Rect (0, 0, 480, 404));
        for (int i = 0; i < 10; ++i)
        {
            EXPECT_EQ (open.child (i).getBounds(), layoutAt100Percent[i]) << i;
            // e.g. at 125 % the title's width of 298 becomes 372.5 in the editor.
            EXPECT_EQ (inEditor (open, i), layoutAt100Percent[i].toFloat() * ((float) c->percent / 100.0f)) << i;
        }
        const auto current = open.editor->createSizeMenu();
        for (juce::PopupMenu::MenuItemIterator item (current); item.next();)
            EXPECT_EQ (item.getItem().isTicked, item.getItem().itemID == c->percent);
    }

    // Anything else leaves the size as it is.
    for (const int other : { 0, 99, 130, 250, -100 })
    {
        open.editor->chooseSize (other);
        EXPECT_EQ (open.editor->sizePercent(), 100) << other;
    }
}

TEST (EditorSize, RightClickOnTheBackgroundOpensTheMenuAndOnAKnobDoesNot)
{
    const ScopedConfigFolder config;
    OpenEditor open;
    open.editor->setVisible (true);
    open.editor->chooseSize (200);

    // At 200 %: plain background, the title in the header, a caption, then the DRUBB knob.
    for (const auto& point : { juce::Point<int> (10, 400), juce::Point<int> (60, 40), juce::Point<int> (480, 140) })
        EXPECT_EQ (open.editor->getComponentAt (point), open.editor.get()) << point.toString();
    // 480, 320 halves to 240, 160 in the layout, inside the DRUBB knob's bounds.
    EXPECT_EQ (open.editor->getComponentAt (480, 320), &open.slider ("DRUBB"));

    open.editor->mouseDown (clickAt (*open.editor, { 10.0f, 400.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (open.editor->getNumChildComponents(), 1) << "a left click opens nothing";
    // A right click adds the menu as a second child of the editor.
    open.editor->mouseDown (clickAt (*open.editor, { 10.0f, 400.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (open.editor->getNumChildComponents(), 2) << "the menu, inside the window";
    // Dismissing the menu must not choose a size.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    deliverPendingMessages();
    EXPECT_EQ (open.editor->sizePercent(), 200) << "a dismissed menu changes nothing";
}

TEST (EditorSize, TheChoiceHoldsForOpenNewAndOtherInstancesButNotTheState)
{
    const ScopedConfigFolder config;
    auto open = std::make_unique<OpenEditor>();
    juce::MemoryBlock before;
    open->processor.getStateInformation (before);

    // Opened before the choice, so the test shows an already open window resizing.
    const OpenEditor other;
    open->editor->chooseSize (150);
    EXPECT_EQ (other.editor->getWidth(), 720) << "another instance's open window follows at once";
    juce::MemoryBlock after;
    open->processor.getStateInformation (after);
    EXPECT_EQ (after, before) << "the size never enters the plug-in's state";

    // The old editor is destroyed before the processor creates a new one.
    open->editor.reset();
    open->editor.reset (dynamic_cast<VellotraxAudioProcessorEditor*> (open->processor.createEditor()));
    EXPECT_EQ (open->editor->getWidth(), 720) << "a new editor";

    open = std::make_unique<OpenEditor>();
    EXPECT_EQ (open->editor->getWidth(), 720) << "a new instance";
    EXPECT_EQ (open->editor->getHeight(), 606);
    // The choice was saved to the settings file, which a new instance reads.
    EXPECT_EQ (EditorSize::loadChoice(), 150);
}

TEST (EditorSize, AMissingOrDamagedSettingsFileMeans100Percent)
{
    ASSERT_EQ (EditorSize::unappliedDesktopScale(), 1.0) << "the test display should be a 100 % desktop";
    const std::pair<const char*, juce::String> files[] {
        { "missing", {} },
        { "empty", " " },
        { "not XML", "sizePercent=150" },
        { "cut short", ScopedConfigFolder::sizeSettingsText ("150").dropLastCharacters (30) },
        { "another root", "<OTHER><VALUE name=\"sizePercent\" val=\"150\"/></OTHER>" },
        { "a size not offered", ScopedConfigFolder::sizeSettingsText ("130") },
        { "not a number", ScopedConfigFolder::sizeSettingsText ("large") },
        { "a number with more", ScopedConfigFolder::sizeSettingsText ("150abc") },
        { "negative", ScopedConfigFolder::sizeSettingsText ("-150") },
        { "huge", ScopedConfigFolder::sizeSettingsText ("150000000000000000000") },
        { "binary", juce::String::fromUTF8 ("\x89PNG\r\n\x1a\n\xff\xfe", 10) },
        { "nested deeper than ever written", "<PROPERTIES><VALUE name=\"sizePercent\" val=\"150\">" + juce::String::repeatedString ("<a>", 10)
                                                 + juce::String::repeatedString ("</a>", 10) + "</VALUE></PROPERTIES>" },
        { "larger than any settings file", ScopedConfigFolder::sizeSettingsText ("150") + juce::String::repeatedString (" ", 9 << 20) },
    };
    for (const auto& [name, text] : files)
    {
        SCOPED_TRACE (name);
        // A fresh folder per case, so each file is read alone.
        const ScopedConfigFolder config;
        if (text.isNotEmpty())
            config.writeSizeSettings (text);
        OpenEditor open;
        EXPECT_EQ (open.editor->sizePercent(), 100);
        EXPECT_EQ (open.editor->getBounds(), Rect (0, 0, 480, 404));

        // Choosing a size replaces the damaged file with a whole one.
        open.editor->chooseSize (175);
        EXPECT_EQ (EditorSize::loadChoice(), 175);
    }

    // Not a regular file: read as nothing, and without waiting for a writer that never comes.
    {
        const ScopedConfigFolder config;
        config.sizeSettings().getParentDirectory().createDirectory();
        // Opening a named pipe for reading blocks until a writer appears, so the editor must read
        // without waiting on it.
        ASSERT_EQ (mkfifo (config.sizeSettings().getFullPathName().toRawUTF8(), 0600), 0);
        OpenEditor open;
        EXPECT_EQ (open.editor->sizePercent(), 100);
        open.editor->chooseSize (175);
        EXPECT_EQ (EditorSize::loadChoice(), 175) << "the choice replaces it with a file";
    }

    // The same file with a valid size is read: the cases above fail for their damage alone.
    const ScopedConfigFolder config;
    config.writeSizeSettings (ScopedConfigFolder::sizeSettingsText ("150"));
    // 150 % makes the editor 720 wide, proving the valid file is read.
    EXPECT_EQ (OpenEditor().editor->getWidth(), 720);
}

TEST (EditorSize, DefaultFollowsTheDesktopOnlyWhereTheHostDoesNotScale)
{
    struct Case
    {
        float hostScale;
        double desktopScale;
        int percent;
    };
    // With a host scale of 1 the desktop scale picks the nearest offered size, capped at 200 and
    // floored at 100 (1.3 gives 125, 3 gives 200, 0.5 gives 100); any other host scale, or a NaN
    // desktop scale, gives 100.
    const Case cases[] {
        { 1.0f, 1.0, 100 },  { 1.0f, 2.0, 200 },  { 1.0f, 1.5, 150 },  { 1.0f, 1.3, 125 },
        { 1.0f, 3.0, 200 },  { 1.0f, 0.5, 100 },  { 2.0f, 2.0, 100 },  { 1.25f, 2.0, 100 },
        { 1.0f, std::nan (""), 100 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (EditorSize::defaultPercent (c.hostScale, c.desktopScale), c.percent) << c.hostScale << " " << c.desktopScale;

    // The display's DPI, rounded to whole steps as the framework rounds it (96 dpi is 1).
    const std::pair<double, double> dpis[] { { 96.0, 1.0 }, { 100.0, 1.0 }, { 143.0, 1.0 }, { 144.0, 2.0 },
                                             { 192.0, 2.0 }, { 0.0, 1.0 }, { -96.0, 1.0 }, { std::nan (""), 1.0 } };
    for (const auto& [dpi, scale] : dpis)
        EXPECT_EQ (EditorSize::scaleForDpi (dpi), scale) << dpi;
}

TEST (EditorSize, TheHostsScaleMultipliesWithTheChoice)
{
    const ScopedConfigFolder config;
    OpenEditor open;
    open.editor->chooseSize (150);
    open.editor->setScaleFactor (2.0f);
    deliverPendingMessages();
    EXPECT_EQ (open.editor->sizePercent(), 150);
    // 150 % times 2 is 3: 480 * 3 = 1440 and 404 * 3 = 1212.
    EXPECT_EQ (open.editor->getBoundsInParent(), Rect (0, 0, 1440, 1212));
}

TEST (EditorSize, SnapshotAt200PercentIsTheWindowTwiceAsLarge)
{
    const ScopedConfigFolder config;
    OpenEditor open;
    open.editor->chooseSize (200);
    const auto image = snapshot (open, "editor-200");
    ASSERT_EQ (image.getWidth(), 960);
    ASSERT_EQ (image.getHeight(), 808);

    // The header band is 88 pixels high now, not 44.
    EXPECT_TRUE (near (image.getPixelAt (5, 86), Palette::header, 0));
    EXPECT_TRUE (near (image.getPixelAt (5, 90), Palette::background, 0));
    // TILT knob: centre (778, 628), arc radius 88; at the default the arc shows only the track.
    EXPECT_TRUE (near (image.getPixelAt (778 - 88, 628), Palette::knobTrack));
    EXPECT_TRUE (near (image.getPixelAt (778 + 88, 628), Palette::knobTrack));
    // At 12 o'clock the arc must be drawn over the background.
    EXPECT_FALSE (near (image.getPixelAt (778, 628 - 88), Palette::background)) << "the arc is drawn";
}
