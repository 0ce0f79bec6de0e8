/*
 * Checks SliderRow, a component whose first child is a juce::Slider bound to one parameter of a
 * ParameterHost's apvts, under a text strip that shows a label on the left and the parameter's
 * value on the right. The strip is compared pixel by pixel with an image drawn separately from the
 * same fonts and palette colours. The slider is checked through its bounds, style, range and
 * double-click default. Other tests drive the parameter from outside and the slider from inside,
 * checking that the text keeps up and that only the strip repaints, and cover an unknown parameter
 * ID and the look and feel's rendering.
 */
#include "editor/BrenwickLookAndFeel.h"
#include "editor/Fonts.h"
#include "editor/Palette.h"
#include "editor/SliderRow.h"
#include "processor/ParameterLayout.h"

#include "EditorTestKit.h"

#include <algorithm>
#include <stdexcept>

#include <support/ParameterHost.h>

using namespace larimozx;
using namespace larimotest;

namespace
{
// Throws instead of handing back a null reference, so a row whose child 0 is missing or is not a
// slider fails the test with a message rather than crashing it.
juce::Slider& sliderOf (SliderRow& row)
{
    auto* slider = dynamic_cast<juce::Slider*> (row.getChildComponent (0));
    if (slider == nullptr)
        throw std::runtime_error ("the row has no slider");
    return *slider;
}

// What the row's strip must show: the label on the left, the value on the
// right, drawn here independently of the row.
juce::Image expectedStrip (int width, int height, const juce::String& label, const juce::String& value)
{
    // The strip is at most 18 rows tall, and a shorter row shrinks it to its own height, e.g. a
    // 238 x 12 row gives a 238 x 12 strip.
    const juce::Rectangle<float> strip (0, 0, static_cast<float> (width), static_cast<float> (std::min (height, 18)));
    return draw (width, height, [&] (juce::Graphics& g)
    {
        // Both texts share one strip rectangle and are justified to opposite sides, so neither
        // gets a fixed share of the width and long texts may overlap.
        g.setFont (labelFont());
        g.setColour (Palette::textDim);
        g.drawText (label, strip, juce::Justification::centredLeft, true);
        g.setFont (valueFont());
        g.setColour (Palette::accentHover);
        g.drawText (value, strip, juce::Justification::centredRight, true);
    });
}

// The row's strip, drawn alone (the slider is not part of it).
int stripDifferences (SliderRow& row, const juce::String& label, const juce::String& value)
{
    // Only row.paint is called, not the whole component, so the slider child stays out of the
    // image and the entire image can be set against the expected strip.
    auto image = makeImage (row.getWidth(), row.getHeight());
    {
        juce::Graphics g (image);
        row.paint (g);
    }
    // Counts differing pixels over the whole row, so 0 means the strip matches and nothing else
    // was painted, not even in the slider's area.
    return countDifferences (image, expectedStrip (row.getWidth(), row.getHeight(), label, value), image.getBounds());
}

struct SliderRowTest : testing::Test
{
    // Each test gets its own host, so a value set in one test is back at its default in the next.
    ParameterHost host;
    juce::RangedAudioParameter& reduction = *host.apvts.getParameter (ParamIDs::deessReduction);
};
} // namespace

TEST_F (SliderRowTest, StripAndSliderBoundsFollowTheHeight)
{
    struct Case
    {
        int height;
        juce::Rectangle<int> slider;
    };
    // At width 238 the slider starts at row 19 and takes the height minus 20 rows, e.g. 42 gives
    // 22 and 25 gives 5. At 20 or less it has no rows, and at 17 its top sits at 18.
    const Case cases[] = {
        { 42, { 0, 19, 238, 22 } }, // the usual row
        { 17, { 0, 18, 238, 0 } },  // all strip; the slider is empty below it
        { 19, { 0, 19, 238, 0 } },
        { 20, { 0, 19, 238, 0 } },
        { 21, { 0, 19, 238, 1 } },
        { 25, { 0, 19, 238, 5 } },
    };

    SliderRow row (host.apvts, ParamIDs::deessReduction, "Reduction");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        row.setSize (238, c.height);
        EXPECT_EQ (sliderOf (row).getBounds(), c.slider);

        // The texts sit in (0, 0, 238, min(h, 18)) and nowhere else.
        EXPECT_EQ (stripDifferences (row, "Reduction", "4.5 dB"), 0);
    }
}

TEST_F (SliderRowTest, SliderIsAHandCursorBarWithoutTextBox)
{
    SliderRow row (host.apvts, ParamIDs::deessReduction, "Reduction");
    auto& slider = sliderOf (row);
    // The slider is a bare horizontal bar with no text box of its own, so the value appears only
    // in the strip. It has a pointing-hand cursor, while the row keeps the normal one.
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (slider.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (row.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    EXPECT_TRUE (slider.isVisible());
    // The slider takes the parameter's 0 to 12 range and its current value, the 4.5 default.
    EXPECT_EQ (slider.getMinimum(), 0.0);
    EXPECT_EQ (slider.getMaximum(), 12.0);
    EXPECT_DOUBLE_EQ (slider.getValue(), 4.5);
}

TEST_F (SliderRowTest, ValueTextFollowsTheParameterAndTheSlider)
{
    SliderRow row (host.apvts, ParamIDs::eqLowCut, "Low Cut");
    row.setSize (238, 42);
    row.setVisible (true);
    RepaintRecorder repaints (row);
    repaints.reset();
    const juce::Rectangle<int> strip { 0, 0, 238, 18 };
    // True only if the strip rectangle was repainted and no repaint covered the whole row, so a
    // value change must leave the slider area out of the row's own repaints.
    const auto repaintedStrip = [&repaints] (juce::Rectangle<int> area)
    {
        // The row's own repaints, beside those of its slider, which JUCE passes up to it.
        const auto& areas = repaints.areas();
        return std::count (areas.begin(), areas.end(), area) > 0
            && std::count (areas.begin(), areas.end(), wholeComponent) == 0;
    };
    // The expected texts put this prefix before non-zero low-cut amounts (3.0 and 6.4) and leave
    // 0.0 without it.
    const auto minus = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"));
    auto& lowCut = *host.apvts.getParameter (ParamIDs::eqLowCut);

    EXPECT_EQ (stripDifferences (row, "Low Cut", minus + "3.0 dB"), 0);

    // A change made elsewhere (a loaded state, the host) reaches the slider and the text at once.
    lowCut.setValueNotifyingHost (lowCut.convertTo0to1 (6.4f));
    // The slider shows the plain value, converted back from the normalised 0 to 1 form the
    // parameter stores.
    EXPECT_DOUBLE_EQ (sliderOf (row).getValue(), lowCut.convertFrom0to1 (lowCut.getValue()));
    EXPECT_TRUE (repaintedStrip (strip));
    EXPECT_EQ (stripDifferences (row, "Low Cut", minus + "6.4 dB"), 0);

    // A move of the slider reaches the parameter and the text.
    repaints.reset();
    sliderOf (row).setValue (0.0, juce::sendNotificationSync);
    // A slider value of 0.0 maps to normalised 0, the bottom of the low-cut range.
    EXPECT_EQ (lowCut.getValue(), 0.0f);
    EXPECT_TRUE (repaintedStrip (strip));
    EXPECT_EQ (stripDifferences (row, "Low Cut", "0.0 dB"), 0);

    // A row lower than 18 repaints its whole height.
    row.setSize (238, 12);
    repaints.reset();
    lowCut.setValueNotifyingHost (lowCut.convertTo0to1 (1.0f));
    // A 12-row row has a strip of min(12, 18) = 12 rows, so the repaint is the full 238 x 12 area,
    // and it still must not be reported as a whole-component repaint.
    EXPECT_TRUE (repaintedStrip ({ 0, 0, 238, 12 }));
}

TEST_F (SliderRowTest, DoubleClickAndAltClickReturnTheDefault)
{
    struct Case
    {
        const char* id;
        float moved;
        double expectedDefault;
    };
    // Each case first moves the parameter far from its default so that a reset is visible. The
    // fresh ParameterHost per case keeps one click's result from leaking into the next case.
    const Case cases[] = {
        { ParamIDs::deessReduction, 11.0f, 4.5 },
        { ParamIDs::eqStrength, 3.0f, 70.0 },
        { ParamIDs::mix, 12.0f, 100.0 },
    };

    for (const auto& c : cases)
    {
        for (const bool altClick : { false, true })
        {
            SCOPED_TRACE (testing::Message() << c.id << (altClick ? " alt-click" : " double-click"));
            ParameterHost fresh;
            auto& parameter = *fresh.apvts.getParameter (c.id);
            SliderRow row (fresh.apvts, c.id, "Amount");
            row.setSize (238, 42);
            EXPECT_DOUBLE_EQ (sliderOf (row).getDoubleClickReturnValue(), c.expectedDefault);

            parameter.setValueNotifyingHost (parameter.convertTo0to1 (c.moved));
            {
                MouseHost mouse (row);
                // (60, 30) lies inside the slider's bounds of (0, 19, 238, 22) in a 42-row row.
                const juce::Point<float> onSlider { 60.0f, 30.0f };
                if (altClick)
                    mouse.click (onSlider, juce::ModifierKeys::altModifier);
                else
                    mouse.doubleClick (onSlider);
            }
            // The click must write the default through to the parameter, not just to the slider.
            EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getValue()), static_cast<float> (c.expectedDefault));
        }
    }
}

TEST_F (SliderRowTest, MissingParameterLeavesAnEmptyTextAndAnUnboundSlider)
{
    SliderRow row (host.apvts, "noSuchParameter", "Orphan");
    row.setSize (238, 42);
    auto& slider = sliderOf (row);

    // With no parameter the value text is empty, so only the label is drawn in the strip.
    EXPECT_EQ (stripDifferences (row, "Orphan", {}), 0);
    // Double-click return stays enabled with 0 as its value, so the double-click below sends the
    // slider to 0.
    EXPECT_EQ (slider.getDoubleClickReturnValue(), 0.0);
    EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
    EXPECT_EQ (slider.getMinimum(), 0.0); // JUCE's default range
    EXPECT_EQ (slider.getMaximum(), 10.0);

    // Snapshot of every parameter, used to prove that the unbound slider wrote to none of them.
    std::vector<float> before;
    for (auto* p : host.getParameters())
        before.push_back (p->getValue());

    // Moving an unbound slider to 7 must leave the strip unchanged.
    slider.setValue (7.0, juce::sendNotificationSync);
    EXPECT_EQ (stripDifferences (row, "Orphan", {}), 0);
    {
        MouseHost mouse (row);
        mouse.doubleClick ({ 60.0f, 30.0f });
    }
    EXPECT_EQ (slider.getValue(), 0.0);

    for (int i = 0; i < host.getParameters().size(); ++i)
        EXPECT_EQ (host.getParameters()[i]->getValue(), before[static_cast<size_t> (i)]) << i;
}

TEST_F (SliderRowTest, LongTextsAreLaidOutIndependently)
{
    // Each text spans the whole strip; they may overlap, each is cut only when it alone is too wide.
    SliderRow row (host.apvts, ParamIDs::deessReduction, "A rather long label for a narrow row");
    // At 90 pixels wide the label alone is wider than the row, so the label is the text that gets
    // cut, while the value is still drawn right-aligned over it.
    row.setSize (90, 42);
    EXPECT_EQ (stripDifferences (row, "A rather long label for a narrow row", "4.5 dB"), 0);
}

TEST_F (SliderRowTest, DrawsWithTheLookAndFeelBelowItsStrip)
{
    BrenwickLookAndFeel lnf;
    SliderRow row (host.apvts, ParamIDs::deessReduction, "Reduction");
    row.setLookAndFeel (&lnf);
    row.setSize (238, 42);

    // Renders the whole row, slider included, on the panel colour. The track is expected in accent
    // left of the thumb, in control right of it, and the thumb in the text colour at x 92.
    const auto image = render (row, Palette::panel);
    // Slider at (0, 19, 238, 22): track centre row 30, thumb at 11 + 4.5 / 12 * 216 = 92.
    LARIMO_EXPECT_PIXEL (image, 40, 30, Palette::accent);
    LARIMO_EXPECT_PIXEL (image, 200, 30, Palette::control);
    LARIMO_EXPECT_PIXEL (image, 92, 30, Palette::text);
    // Rows outside the drawn bar, including the slider's first row 19 and last row 41, keep the
    // panel colour.
    for (int y : { 18, 19, 23, 37, 41 })
        LARIMO_EXPECT_PIXEL (image, 40, y, Palette::panel);
    saveSnapshot (image, "slider-row");
    // The row drops its pointer to lnf before either object goes out of scope.
    row.setLookAndFeel (nullptr);
}
