#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vellotrax
{
/** The window's style: a dark slate palette, one monospaced typeface throughout,
    and knobs drawn as a shaded disc with a pointer inside a thin value arc. */
class TessarondLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    /** Where a knob is drawn inside the area a slider gives it. */
    struct KnobGeometry
    {
        float radius, centreX, centreY, arcRadius;
    };

    [[nodiscard]] static KnobGeometry knobGeometry (int x, int y, int width, int height) noexcept;

    /** Labels carrying this property keep the font set on them instead of the style's. */
    static inline const juce::Identifier ownFontProperty { "vellotraxOwnFont" };

    TessarondLookAndFeel();
    ~TessarondLookAndFeel() override = default;

    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    [[nodiscard]] static juce::Font monospaced (float height, int style = juce::Font::plain);
};
} // namespace vellotrax
