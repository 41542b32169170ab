/*
 * Gives the editor its look. The constructor sets the palette's colours for backgrounds, labels,
 * slider value boxes and toggle text, and the drawing overrides paint knobs and tick boxes from
 * the same palette. knobGeometry is public and static, so a knob's disc and arc positions can be
 * worked out without drawing. Every font comes from monospaced, at 14 or 17 points.
 */
#include "editor/TessarondLookAndFeel.h"

#include "editor/Palette.h"

namespace vellotrax
{
TessarondLookAndFeel::TessarondLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, Palette::background);
    setColour (juce::Label::textColourId, Palette::caption);
    setColour (juce::Slider::textBoxTextColourId, Palette::valueText);
    setColour (juce::Slider::textBoxBackgroundColourId, Palette::valueBox);
    setColour (juce::Slider::textBoxOutlineColourId, Palette::transparent);
    setColour (juce::ToggleButton::textColourId, Palette::caption);
}

juce::Font TessarondLookAndFeel::monospaced (float height, int style)
{
    return juce::Font (juce::FontOptions (juce::Font::getDefaultMonospacedFontName(), height, style));
}

// Insets the slider's area by 6 on each side, keeps the disc 4 inside half of the smaller side,
// and puts the arc 6 outside the disc. For 60 by 80 at 0,0 the bounds are 48 by 68 from 6,6,
// giving radius 20, centre 30,40 and arc radius 26.
TessarondLookAndFeel::KnobGeometry TessarondLookAndFeel::knobGeometry (int x, int y, int width, int height) noexcept
{
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (6.0f);
    const float radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f - 4.0f;
    return { radius, bounds.getX() + bounds.getWidth() * 0.5f, bounds.getY() + bounds.getHeight() * 0.5f, radius + 6.0f };
}

void TessarondLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto knob = knobGeometry (x, y, width, height);
    const float r = knob.radius, cx = knob.centreX, cy = knob.centreY;
    // An area whose smaller side is 20 or less leaves no room for a disc, so nothing is drawn.
    if (r <= 0.0f)
        return;

    const juce::PathStrokeType arcStroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const auto strokeArc = [&] (float from, float to, juce::Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc (knob.centreX, knob.centreY, knob.arcRadius, knob.arcRadius, 0.0f, from, to, true);
        g.setColour (colour);
        g.strokePath (arc, arcStroke);
    };

    // The full track is stroked first, so the value arc lies over it.
    strokeArc (rotaryStartAngle, rotaryEndAngle, Palette::knobTrack);

    // A knob whose range is centred on zero (TILT) draws its arc from 12 o'clock.
    const float anchor = slider.getMinimum() < 0.0 ? 0.5f : 0.0f;
    const float sweep = rotaryEndAngle - rotaryStartAngle;
    const float valueAngle = rotaryStartAngle + sliderPos * sweep;
    // The value arc runs between the anchor and the value, put in order with jmin and jmax. Within
    // 0.002 of the anchor no arc is drawn, so a knob at its anchor shows no dot from the rounded
    // caps.
    if (std::abs (sliderPos - anchor) > 0.002f)
    {
        const float anchorAngle = rotaryStartAngle + anchor * sweep;
        strokeArc (juce::jmin (valueAngle, anchorAngle), juce::jmax (valueAngle, anchorAngle), Palette::knobValue);
    }

    const juce::Rectangle<float> disc (cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setGradientFill (juce::ColourGradient (Palette::knobBodyTop, cx, cy - r, Palette::knobBodyBottom, cx, cy + r, false));
    g.fillEllipse (disc);
    g.setColour (Palette::knobRim);
    g.drawEllipse (disc, 1.5f);

    // Angles run clockwise from 12 o'clock, so x follows the sine and y the negative cosine. The
    // pointer runs from 30 % to 86 % of the radius.
    const float s = std::sin (valueAngle), c = std::cos (valueAngle);
    g.setColour (Palette::knobValue);
    g.drawLine (cx + 0.3f * r * s, cy - 0.3f * r * c, cx + 0.86f * r * s, cy - 0.86f * r * c, 2.4f);
}

void TessarondLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                        bool ticked, bool, bool, bool)
{
    const juce::Rectangle<float> box (x, y, w, h);
    g.setColour (ticked ? Palette::tickBoxTicked : Palette::tickBoxUnticked);
    g.drawRoundedRectangle (box.reduced (1.0f), 3.0f, 1.6f);

    if (ticked)
    {
        // The cross is inset by 30 % of the width on every side, so it spans the middle 40 % of
        // the box.
        const auto cross = box.reduced (0.3f * w);
        g.setColour (Palette::knobValue);
        g.drawLine ({ cross.getTopLeft(), cross.getBottomRight() }, 1.8f);
        g.drawLine ({ cross.getBottomLeft(), cross.getTopRight() }, 1.8f);
    }
}

juce::Font TessarondLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return monospaced (14.0f);
}

juce::Font TessarondLookAndFeel::getLabelFont (juce::Label& label)
{
    // This check comes first, so a label marked with ownFontProperty keeps its own font even
    // inside a slider. Otherwise a slider's value box gets bold 17 and every other label gets 14.
    if (label.getProperties()[ownFontProperty])
        return label.getFont();

    // A label inside a slider is its value box.
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
        return monospaced (17.0f, juce::Font::bold);

    return monospaced (14.0f);
}
} // namespace vellotrax
