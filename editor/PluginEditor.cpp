#include "editor/PluginEditor.h"

#include "editor/Palette.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"

namespace vellotrax
{
namespace
{
    void setUpLabel (juce::Label& label, const juce::String& text, juce::Colour colour, juce::Justification justification)
    {
        label.setText (text, juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (justification);
        label.setBorderSize ({ 0, 0, 0, 0 });
    }

    void useOwnFont (juce::Label& label, float fontHeight)
    {
        label.setFont (TessarondLookAndFeel::monospaced (fontHeight, juce::Font::bold));
        label.getProperties().set (TessarondLookAndFeel::ownFontProperty, true);
    }
} // namespace

VellotraxAudioProcessorEditor::VellotraxAudioProcessorEditor (VellotraxAudioProcessor& p)
    : AudioProcessorEditor (p), processorRef (p)
{
    setLookAndFeel (&editorLookAndFeel);

    setUpLabel (titleLabel, "VELLOTRAX", Palette::headerText, juce::Justification::centredLeft);
    useOwnFont (titleLabel, 22.0f);
    addAndMakeVisible (titleLabel);
    setUpLabel (vendorLabel, "KORVE", Palette::headerText, juce::Justification::centredRight);
    useOwnFont (vendorLabel, 13.0f);
    addAndMakeVisible (vendorLabel);

    const std::pair<juce::Label*, const char*> captions[] {
        { &drubbLabel, "DRUBB" }, { &flekLabel, "FLEK" }, { &squeezeLabel, "SQUEEZE" }, { &tiltLabel, "TILT" }
    };
    for (auto [label, text] : captions)
    {
        setUpLabel (*label, text, Palette::caption, juce::Justification::centred);
        addAndMakeVisible (*label);
    }

    for (auto* slider : { &drubbSlider, &flekSlider, &squeezeSlider, &tiltSlider })
        configureSlider (*slider);

    auto& tree = processorRef.parameters;
    drubbAttachment = std::make_unique<Attachment> (tree, ParameterIds::drubb, drubbSlider);
    flekAttachment = std::make_unique<Attachment> (tree, ParameterIds::flek, flekSlider);
    squeezeAttachment = std::make_unique<Attachment> (tree, ParameterIds::squeeze, squeezeSlider);
    tiltAttachment = std::make_unique<Attachment> (tree, ParameterIds::tilt, tiltSlider);

    setSize (width, height);
}

VellotraxAudioProcessorEditor::~VellotraxAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

void VellotraxAudioProcessorEditor::configureSlider (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 92, 28);
    slider.setTextValueSuffix (" %");
    slider.setColour (juce::Slider::textBoxTextColourId, Palette::valueText);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, Palette::valueBox);
    slider.setColour (juce::Slider::textBoxOutlineColourId, Palette::transparent);
    addAndMakeVisible (slider);
}

void VellotraxAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background);
    g.setColour (Palette::header);
    g.fillRect (juce::Rectangle<int> (0, 0, getWidth(), juce::jmin (getHeight(), 44)).toFloat());
}

void VellotraxAudioProcessorEditor::resized()
{
    auto area = getLocalBounds();

    auto header = area.removeFromTop (44).reduced (16, 6);
    titleLabel.setBounds (header.removeFromLeft (header.getWidth() * 2 / 3));
    vendorLabel.setBounds (header);

    auto body = area.reduced (16, 14);
    auto topRow = body.removeFromTop (176);
    drubbLabel.setBounds (topRow.removeFromTop (22));
    drubbSlider.setBounds (topRow.withSizeKeepingCentre (162, topRow.getHeight()));

    body.removeFromTop (10);
    auto bottomRow = body.removeFromTop (146);
    const int columnWidth = bottomRow.getWidth() / 3;
    const std::pair<juce::Label*, juce::Slider*> columns[] {
        { &flekLabel, &flekSlider }, { &squeezeLabel, &squeezeSlider }, { &tiltLabel, &tiltSlider }
    };
    for (auto [label, slider] : columns)
    {
        auto column = label == &tiltLabel ? bottomRow : bottomRow.removeFromLeft (columnWidth);
        label->setBounds (column.removeFromTop (22));
        slider->setBounds (column.withSizeKeepingCentre (112, column.getHeight()));
    }
}
} // namespace vellotrax
