/*
 * Draws the panel of one stage and keeps its look in step with the power switch. The switch's
 * toggle state sets the alpha of every slider row, and paint() reads it for the badge and header
 * colours and for the "off" text. Rows added later take the current alpha at once. setValueText
 * and setNote store their text and repaint only their own strip.
 */
#include "editor/StageCard.h"

#include "editor/Fonts.h"
#include "editor/Palette.h"

namespace larimozx
{
namespace
{
// Heights of the header strip and the note strip that the text setters repaint.
constexpr int headerStrip = 48;
constexpr int noteStrip = 30;
constexpr float dimmedAlpha = 0.45f;
} // namespace

StageCard::StageCard (juce::AudioProcessorValueTreeState& state, const char* onOffParameterID, int step,
                      const juce::String& stageTitle)
    : stepNumber (step), title (stageTitle)
{
    powerButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    powerButton.setTooltip ("Switch " + title + " on or off");
    powerButton.onStateChange = [this] { powerStateChanged(); };
    addAndMakeVisible (powerButton);

    powerAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        state, juce::String (onOffParameterID), powerButton);
}

StageCard::~StageCard() = default;

float StageCard::rowAlpha() const
{
    // The dimmed rows still take mouse input; only their alpha changes.
    return powerButton.getToggleState() ? 1.0f : dimmedAlpha;
}

void StageCard::powerStateChanged()
{
    // Runs on every toggle change and on every hover/press change of the switch.
    const auto alpha = rowAlpha();
    for (auto& row : rows)
        row->setAlpha (alpha);
    repaint();
}

SliderRow* StageCard::addRow (juce::AudioProcessorValueTreeState& state, const char* parameterID,
                              const juce::String& label)
{
    rows.push_back (std::make_unique<SliderRow> (state, parameterID, label));
    auto* row = rows.back().get();
    addAndMakeVisible (*row);
    // A new row matches the switch's present state without waiting for a toggle.
    row->setAlpha (rowAlpha());
    return row;
}

void StageCard::setValueText (const juce::String& text)
{
    // Calls with unchanged text cost nothing and cause no repaint.
    if (text == valueText)
        return;

    valueText = text;
    repaint (0, 0, getWidth(), std::min (getHeight(), headerStrip));
}

void StageCard::setNote (const juce::String& text)
{
    if (text == note)
        return;

    note = text;
    const auto stripHeight = std::min (getHeight(), noteStrip);
    // The repaint covers the bottom strip, or the whole card when it is shorter than 30 px.
    repaint (0, getHeight() - stripHeight, getWidth(), stripHeight);
}

void StageCard::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 10.0f);
    g.setColour (Palette::outline);
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 10.0f, 1.0f);

    // Header: switch area, badge slot, gap and text area, cut from the left.
    const auto iw = std::max (0.0f, w - 28.0f);
    // The header is at most 26 px tall and sits inside a 12 px top margin.
    const auto hh = std::min (std::max (0.0f, h - 24.0f), 26.0f);
    // The first 54 px of the inner width hold the 44 px switch and a gap.
    const auto a = std::min (iw, 54.0f);
    const auto b = std::min (iw - a, 20.0f);
    const auto x1 = 14.0f + a;
    // The badge is centred in its 20 px slot. At w = 260 and a large enough height, iw is 232 and
    // the badge sits at (68, 15).
    const juce::Rectangle<float> badge (x1 + (b - 20.0f) / 2.0f, 12.0f + (hh - 20.0f) / 2.0f, 20.0f, 20.0f);

    const auto on = powerButton.getToggleState();

    g.setColour (on ? Palette::badgeOn : Palette::control);
    g.fillEllipse (badge);

    g.setColour (on ? Palette::text : Palette::textDim);
    g.setFont (smallFont().boldened());
    g.drawText (juce::String (stepNumber), badge, juce::Justification::centred, true);

    const auto c = std::min (iw - a - b, 8.0f);
    // At w = 260 the text area starts at x 96 and is 150 px wide; when the card is narrow, each
    // slot shrinks in turn, down to zero.
    const juce::Rectangle<float> textArea (14.0f + a + b + c, 12.0f, iw - a - b - c, hh);

    g.setFont (headingFont());
    g.drawText (title, textArea, juce::Justification::centredLeft, true);

    g.setFont (valueFont());
    // While the stage is off, the stored value text is kept but not drawn.
    if (on)
    {
        g.setColour (Palette::highlight);
        g.drawText (valueText, textArea, juce::Justification::centredRight, true);
    }
    else
    {
        g.setColour (Palette::textDim);
        g.drawText ("off", textArea, juce::Justification::centredRight, true);
    }

    if (note.isNotEmpty())
    {
        // The note's 16 px box ends 10 px above the bottom edge: at h = 300 it spans y 274 to 290.
        const auto h2 = std::max (0.0f, h - 20.0f);
        const auto n = std::min (h2, 16.0f);
        g.setFont (smallFont());
        g.setColour (Palette::textDim);
        g.drawText (note, juce::Rectangle<float> (14.0f, 10.0f + h2 - n, iw, n), juce::Justification::centredLeft, true);
    }
}

void StageCard::resized()
{
    const auto iw = std::max (0, getWidth() - 28);
    const auto ih = std::max (0, getHeight() - 24);

    const auto sh = std::min (ih, 26);
    // The switch area is at most 44 x 26 px, below a 12 px margin at the top and 14 px at the
    // side.
    powerButton.setBounds (14, 12, std::min (iw, 44), sh);

    auto r = ih - sh;
    // A gap of up to 12 px separates the header from the first row.
    auto g = std::min (r, 12);
    auto y = 12 + sh + g;
    r -= g;

    for (auto& row : rows)
    {
        // Rows are 42 px tall with 8 px gaps. At h = 250 the first two rows sit at y 50 and y 100.
        // When the height runs out, the remaining rows shrink to zero height but stay in place.
        const auto rh = std::min (r, 42);
        row->setBounds (14, y, iw, rh);
        g = std::min (r - rh, 8);
        y += rh + g;
        r -= rh + g;
    }
}
} // namespace larimozx
