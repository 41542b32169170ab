#include "TestHelpers.h"
#include "editor/Palette.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

using namespace vellotrax;
using namespace vellotrax::test;
using Rect = juce::Rectangle<int>;

namespace
{
/** An editor on its processor, as a host opens it. */
struct OpenEditor
{
    OpenEditor() : editor (dynamic_cast<VellotraxAudioProcessorEditor*> (processor.createEditor())) {}

    juce::Component& child (int index) const { return *editor->getChildComponent (index); }

    /** The knob under a caption: children come as title, vendor, four captions, four knobs. */
    juce::Slider& slider (const char* caption) const
    {
        const juce::StringArray captions { "DRUBB", "FLEK", "SQUEEZE", "TILT" };
        return dynamic_cast<juce::Slider&> (child (6 + captions.indexOf (caption)));
    }

    static juce::Label& valueBox (juce::Slider& s)
    {
        for (auto* c : s.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                return *label;
        throw std::runtime_error ("no value box");
    }

    VellotraxAudioProcessor processor;
    std::unique_ptr<VellotraxAudioProcessorEditor> editor;
};

bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

juce::File snapshotFolder()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("VELLOTRAX_SNAPSHOT_DIR", {});
    return juce::File (env.isNotEmpty() ? env : VELLOTRAX_SNAPSHOT_DIR);
}

juce::Image snapshot (OpenEditor& open, const juce::String& name)
{
    const auto image = open.editor->createComponentSnapshot (open.editor->getLocalBounds(), true, 1.0f);
    const auto file = snapshotFolder().getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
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

    // Title, vendor, the four captions, then the four knobs.
    const Rect expected[] { { 16, 6, 298, 32 },  { 314, 6, 150, 32 },  { 16, 58, 448, 22 },   { 16, 244, 149, 22 },
                            { 165, 244, 149, 22 }, { 314, 244, 150, 22 }, { 159, 80, 162, 154 }, { 34, 266, 112, 124 },
                            { 183, 266, 112, 124 }, { 333, 266, 112, 124 } };
    ASSERT_EQ (open.editor->getNumChildComponents(), 10);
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
    const std::pair<const char*, const char*> boxes[] { { "DRUBB", "35 %" }, { "FLEK", "20 %" }, { "SQUEEZE", "30 %" }, { "TILT", "0 %" } };
    for (const auto& [caption, text] : boxes)
        EXPECT_EQ (OpenEditor::valueBox (open.slider (caption)).getText(), text) << caption;

    auto& tilt = open.slider ("TILT");
    EXPECT_EQ (tilt.getMinimum(), -100.0);
    EXPECT_EQ (tilt.getMaximum(), 100.0);
}

TEST (Editor, TypedValuesSetTheParameter)
{
    const std::pair<const char*, float> typed[] { { "42 %", 42.0f }, { "150", 100.0f }, { "-3", 0.0f }, { "nan", 0.0f } };
    for (const auto& [text, expected] : typed)
    {
        OpenEditor open;
        auto& box = OpenEditor::valueBox (open.slider ("DRUBB"));
        box.setText (text, juce::sendNotificationSync);
        EXPECT_EQ (parameterValue (open.processor, "DRUBB"), expected) << text;
        EXPECT_EQ (box.getText(), juce::String ((int) expected) + " %") << text;
    }
}

TEST (Editor, DoubleClickReturnsAKnobToItsDefault)
{
    OpenEditor open;
    auto& squeeze = open.slider ("SQUEEZE");
    setParameter (open.processor, "SQUEEZE", 77.0f);
    deliverPendingMessages();
    squeeze.setValue (77.0);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent click (source, { 56.0f, 48.0f }, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &squeeze, &squeeze, juce::Time::getCurrentTime(), { 56.0f, 48.0f }, juce::Time::getCurrentTime(), 2, false);
    squeeze.mouseDoubleClick (click);
    EXPECT_EQ (parameterValue (open.processor, "SQUEEZE"), 30.0f);
}

TEST (Editor, SnapshotsShowHeaderBackgroundAndValueArcs)
{
    OpenEditor open;
    const auto defaults = snapshot (open, "editor-defaults");
    EXPECT_EQ (defaults.getWidth(), 480);
    EXPECT_TRUE (near (defaults.getPixelAt (5, 5), Palette::header, 0));
    EXPECT_TRUE (near (defaults.getPixelAt (5, 200), Palette::background, 0));

    // TILT knob: centre (389, 314) in the window, arc radius 44; 9 and 3 o'clock on the arc.
    const auto left = [] (const juce::Image& i) { return i.getPixelAt (389 - 44, 314); };
    const auto right = [] (const juce::Image& i) { return i.getPixelAt (389 + 44, 314); };
    EXPECT_TRUE (near (left (defaults), Palette::knobTrack));
    EXPECT_TRUE (near (right (defaults), Palette::knobTrack)) << "no value arc at the anchor";

    const std::tuple<float, const char*, juce::Colour, juce::Colour> tilts[] {
        { -100.0f, "editor-tilt-min", Palette::knobValue, Palette::knobTrack },
        { 100.0f, "editor-tilt-max", Palette::knobTrack, Palette::knobValue },
    };
    for (const auto& [value, name, leftColour, rightColour] : tilts)
    {
        setParameter (open.processor, "TILT", value);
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
