/*
 * Builds the editor window: a layout component holds the labels and four knobs, each bound to its
 * parameter by a KnobAttachment, and the whole layout is scaled by one transform to the current
 * percent. The percent comes from the remembered choice, or else from defaultPercent with the
 * host's scale and the desktop's unapplied scale. applySize sets the transform, the window size
 * and the layout together. A process-wide list of open editors lets a choice made in any window's
 * right-click menu resize every open window, and that choice is saved to the settings file. While
 * no choice exists, setScaleFactor recomputes the default and applies it later through the message
 * loop.
 */
#include "editor/PluginEditor.h"

#include "editor/EditorSize.h"
#include "editor/Palette.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <vector>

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

    constexpr int headerHeight = 44;

    /** Every editor open in this process; only the message thread touches it. */
    std::vector<VellotraxAudioProcessorEditor*>& openEditors()
    {
        static std::vector<VellotraxAudioProcessorEditor*> editors;
        return editors;
    }
} // namespace

VellotraxAudioProcessorEditor::VellotraxAudioProcessorEditor (VellotraxAudioProcessor& p)
    : AudioProcessorEditor (p), processorRef (p)
{
    setLookAndFeel (&editorLookAndFeel);
    // The layout itself ignores clicks but its children keep theirs, so a right-click on the
    // background reaches this editor's mouseDown.
    layout.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (layout);

    setUpLabel (titleLabel, "VELLOTRAX", Palette::headerText, juce::Justification::centredLeft);
    useOwnFont (titleLabel, 22.0f);
    setUpLabel (vendorLabel, "KORVE", Palette::headerText, juce::Justification::centredRight);
    useOwnFont (vendorLabel, 13.0f);

    const std::pair<juce::Label*, const char*> captions[] {
        { &drubbLabel, "DRUBB" }, { &flekLabel, "FLEK" }, { &squeezeLabel, "SQUEEZE" }, { &tiltLabel, "TILT" }
    };
    for (auto [label, text] : captions)
        setUpLabel (*label, text, Palette::caption, juce::Justification::centred);

    // Titles and captions are part of the background: a right-click on them opens the size menu.
    for (auto* label : { &titleLabel, &vendorLabel, &drubbLabel, &flekLabel, &squeezeLabel, &tiltLabel })
    {
        label->setInterceptsMouseClicks (false, false);
        layout.addAndMakeVisible (*label);
    }

    for (auto* slider : { &drubbSlider, &flekSlider, &squeezeSlider, &tiltSlider })
        configureSlider (*slider);

    const std::pair<juce::Slider*, const char*> knobs[] {
        { &drubbSlider, ParameterIds::drubb }, { &flekSlider, ParameterIds::flek },
        { &squeezeSlider, ParameterIds::squeeze }, { &tiltSlider, ParameterIds::tilt }
    };
    // Each id must name a parameter in the processor's parameters, because the pointer is
    // dereferenced without a check.
    for (auto [slider, id] : knobs)
        attachments.push_back (std::make_unique<KnobAttachment> (*processorRef.parameters.getParameter (id), *slider));

    chosenPercent = EditorSize::loadChoice();
    // A remembered choice wins. Otherwise, with a host scale of 1 and an unapplied desktop scale
    // of 1.5, the wanted value is 150 and the window opens at 150 %.
    percent = chosenPercent.value_or (EditorSize::defaultPercent (hostScale, EditorSize::unappliedDesktopScale()));
    applySize (percent);
    openEditors().push_back (this);
}

VellotraxAudioProcessorEditor::~VellotraxAudioProcessorEditor()
{
    auto& editors = openEditors();
    // The editor leaves the list before it is destroyed, so chooseSize never reaches a destroyed
    // editor.
    editors.erase (std::remove (editors.begin(), editors.end(), this), editors.end());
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
    layout.addAndMakeVisible (slider);
}

void VellotraxAudioProcessorEditor::chooseSize (int newPercent)
{
    if (! EditorSize::isOffered (newPercent))
        return;

    // The result of the save is not checked: the open windows resize whether or not the file was
    // written.
    EditorSize::saveChoice (newPercent);

    // Every open window of this process follows at once; others read the file when they open.
    for (auto* editor : openEditors())
    {
        // Setting chosenPercent in every editor stops any later setScaleFactor from changing that
        // editor's size.
        editor->chosenPercent = newPercent;
        if (editor->percent != newPercent)
            editor->applySize (newPercent);
    }
}

void VellotraxAudioProcessorEditor::showAtSize (int newPercent)
{
    // Changes only this window's size, and neither saves nor sets chosenPercent, so without a
    // choice a later default from setScaleFactor can replace it.
    if (EditorSize::isOffered (newPercent) && newPercent != percent)
        applySize (newPercent);
}

juce::PopupMenu VellotraxAudioProcessorEditor::createSizeMenu() const
{
    juce::PopupMenu menu;
    // Item ids are the percents themselves, so a menu result goes straight to chooseSize. A
    // dismissed menu returns 0, which is never an offered step.
    for (const int step : EditorSize::percents)
        menu.addItem (step, juce::String (step) + " %", true, step == percent);
    return menu;
}

void VellotraxAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        return;

    // Inside the window rather than a window of its own: some hosts' windows keep
    // plug-ins' top-level windows behind them.
    const auto options = juce::PopupMenu::Options().withParentComponent (this).withTargetScreenArea ({ event.getScreenX(), event.getScreenY(), 1, 1 });
    // The SafePointer becomes null if the editor closes while the menu is still open.
    createSizeMenu().showMenuAsync (options,
                                    [editor = juce::Component::SafePointer (this)] (int result)
                                    {
                                        if (editor != nullptr && result != 0)
                                            editor->chooseSize (result);
                                    });
}

void VellotraxAudioProcessorEditor::setScaleFactor (float newScale)
{
    AudioProcessorEditor::setScaleFactor (newScale);
    // hostScale is stored before the early return, so a default computed later uses the new scale.
    hostScale = newScale;
    if (chosenPercent)
        return;

    // Without a choice the size follows the desktop only where the host does not scale.
    // Deferred: the VST3 wrapper puts back the editor's previous size right after this call.
    const int byDefault = EditorSize::defaultPercent (hostScale, EditorSize::unappliedDesktopScale());
    if (byDefault != percent)
        juce::MessageManager::callAsync ([editor = juce::Component::SafePointer (this), byDefault]
                                         {
                                             // The check runs again because a choice may have been
                                             // made before this callback runs.
                                             if (editor != nullptr && ! editor->chosenPercent)
                                                 editor->applySize (byDefault);
                                         });
}

void VellotraxAudioProcessorEditor::applySize (int newPercent)
{
    percent = newPercent;
    const auto scale = layoutScale();
    layout.setTransform (juce::AffineTransform::scale (scale));
    setSize (juce::roundToInt ((float) width * scale), juce::roundToInt ((float) height * scale));
    resized(); // the same size at another scale still needs a new layout
    repaint();
}

void VellotraxAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background);
    g.setColour (Palette::header);
    // The header band is drawn in layout coordinates through the same transform, so it scales with
    // the knobs, and its height never exceeds the layout's.
    g.addTransform (layout.getTransform());
    g.fillRect (juce::Rectangle<int> (0, 0, layout.getWidth(), juce::jmin (layout.getHeight(), headerHeight)).toFloat());
}

void VellotraxAudioProcessorEditor::resized()
{
    const auto scale = layoutScale();
    // The layout's size is the window's size divided by the scale, so under the transform it fills
    // the window exactly: a window 720 wide at scale 1.5 gives a layout 480 wide.
    layout.setBounds (0, 0, juce::roundToInt ((float) getWidth() / scale), juce::roundToInt ((float) getHeight() / scale));
    layOut (layout.getLocalBounds());
}

void VellotraxAudioProcessorEditor::layOut (juce::Rectangle<int> area)
{
    auto header = area.removeFromTop (headerHeight).reduced (16, 6);
    // The title takes two thirds of the header's width and the vendor label the rest.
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
        // The last column takes all the width that remains, so any remainder of the division goes
        // to TILT: a row 448 wide gives columns of 149, 149 and 150.
        auto column = label == &tiltLabel ? bottomRow : bottomRow.removeFromLeft (columnWidth);
        label->setBounds (column.removeFromTop (22));
        slider->setBounds (column.withSizeKeepingCentre (112, column.getHeight()));
    }
}
} // namespace vellotrax
