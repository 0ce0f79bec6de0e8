/*
 * Checks StageCard, a panel whose first child is a power switch and whose later children are
 * parameter rows, against expected geometry, fonts, colours, alphas and repaint areas. The fixture
 * builds a 266 by 196 card bound to the de-esser on/off parameter, with two rows and a note. The
 * tests then change that parameter, click the switch, hover it, or resize the card. Pixel tests
 * paint only the card's own drawing and compare it with ExpectedCard::draw, while
 * RecordingRenderer captures single draw calls so ellipse areas and glyph fonts can be checked
 * directly.
 */
#include "editor/BrenwickLookAndFeel.h"
#include "editor/Fonts.h"
#include "editor/Palette.h"
#include "editor/StageCard.h"
#include "processor/ParameterLayout.h"

#include "EditorTestKit.h"

#include <support/ParameterHost.h>

#include <algorithm>
#include <stdexcept>

using namespace larimozx;
using namespace larimotest;

namespace
{
const juce::String minus = juce::CharPointer_UTF8 ("\xe2\x88\x92");

// The tests treat child 0 as the switch. Throwing instead of dereferencing null makes a reordered
// layout fail with a message rather than crash.
juce::ToggleButton& switchOf (StageCard& card)
{
    auto* button = dynamic_cast<juce::ToggleButton*> (card.getChildComponent (0));
    if (button == nullptr)
        throw std::runtime_error ("the card has no switch");
    return *button;
}

// The card's own picture (children excluded), drawn here from the expected
// geometry, for comparison with what the card paints.
struct ExpectedCard
{
    // The defaults match the 266 by 196 card. The badge sits 10 past the 44-wide switch (14 + 44 +
    // 10 = 68) and is centred on its 26-high row (12 + 3 = 15). The text area runs from 96 to the
    // right margin at 252. The note strip ends 10 above the bottom edge (170 + 16 = 186).
    int width = 266, height = 196;
    juce::Rectangle<float> badge { 68, 15, 20, 20 };
    juce::Rectangle<float> textArea { 96, 12, 156, 26 };
    juce::Rectangle<float> noteArea { 14, 170, 238, 16 };
    bool on = true;
    juce::String title = "De-Esser", valueText, note;
    int step = 1;

    juce::Image draw() const
    {
        return larimotest::draw (width, height, [this] (juce::Graphics& g)
        {
            const auto w = static_cast<float> (width);
            const auto h = static_cast<float> (height);
            g.setColour (Palette::panel);
            g.fillRoundedRectangle (0, 0, w, h, 10);
            g.setColour (Palette::outline);
            // The half-pixel inset puts the one-pixel outline on pixel centres. std::max keeps the
            // rectangle from going negative when a case shrinks the card below one pixel.
            g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1, 0.0f), std::max (h - 1, 0.0f), 10, 1);
            g.setColour (on ? Palette::badgeOn : Palette::control);
            g.fillEllipse (badge);
            g.setColour (on ? Palette::text : Palette::textDim);
            g.setFont (smallFont().boldened());
            g.drawText (juce::String (step), badge, juce::Justification::centred, true);
            g.setFont (headingFont());
            g.drawText (title, textArea, juce::Justification::centredLeft, true);
            g.setFont (valueFont());
            g.setColour (on ? Palette::highlight : Palette::textDim);
            // When off, the right side shows "off" in the dim colour whatever valueText holds,
            // which lets a test keep the value text across an off/on cycle.
            g.drawText (on ? valueText : juce::String ("off"), textArea, juce::Justification::centredRight, true);
            // An empty note draws no glyph run, so the narrow-card test counts three or four runs
            // depending on the note strip's width.
            if (note.isNotEmpty())
            {
                g.setFont (smallFont());
                g.setColour (Palette::textDim);
                g.drawText (note, noteArea, juce::Justification::centredLeft, true);
            }
        });
    }
};

juce::Image paintOf (StageCard& card)
{
    // Calling paint directly records only the card's own picture, not the switch and rows. render,
    // used elsewhere, draws the whole tree over a background.
    return draw (card.getWidth(), card.getHeight(), [&card] (juce::Graphics& g) { card.paint (g); });
}

int differences (StageCard& card, const ExpectedCard& expected)
{
    const auto image = paintOf (card);
    // Compares over the card's full bounds, so zero means every pixel matches the expected
    // picture.
    return countDifferences (image, expected.draw(), image.getBounds());
}

// The colour a row pixel of `colour` shows over the panel at the given alpha.
juce::Colour overPanel (juce::Colour colour, float alpha)
{
    // Mixes panel and colour by alpha, so 0.45 gives 55 % panel and 45 % colour, which is what a
    // dimmed row shows over the card.
    return Palette::panel.interpolatedWith (colour, alpha);
}

struct StageCardTest : testing::Test
{
    // Rows and note are added before setSize, so the size change lays the rows out. A row added
    // after sizing keeps empty bounds until the next resize. Visibility is set because JUCE drops
    // repaint requests from hidden components, and the repaint tests depend on those requests.
    StageCardTest()
    {
        card.setLookAndFeel (&lnf);
        card.addRow (host.apvts, ParamIDs::deessReduction, "Reduction");
        card.addRow (host.apvts, ParamIDs::deessSensitivity, "Sensitivity");
        card.setNote ("Tames S and T sounds above 4 kHz");
        card.setSize (266, 196);
        card.setVisible (true);
    }

    // Detaches the look and feel before the members are destroyed, so the card never refers to a
    // look and feel that is gone.
    ~StageCardTest() override { card.setLookAndFeel (nullptr); }

    // Drives the parameter directly, the way a host would, to test the card's parameter listener
    // rather than its switch.
    void setOn (bool on) { deessOn.setValueNotifyingHost (on ? 1.0f : 0.0f); }

    // Whether every row shows the alpha (JUCE keeps alphas in 8 bits).
    bool rowsAt (float alpha)
    {
        // Starts at 1 to skip the switch. The tolerance is half of one 8-bit alpha step, about
        // 0.002.
        for (int i = 1; i < card.getNumChildComponents(); ++i)
            if (std::abs (card.getChildComponent (i)->getAlpha() - alpha) > 0.5f / 255.0f)
                return false;
        // Returns false for a card without rows, so the check cannot pass when there is nothing to
        // test.
        return card.getNumChildComponents() > 1;
    }

    ExpectedCard expected (bool on, const juce::String& valueText) const
    {
        // Builds the fixture's picture: the default title "De-Esser" and step 1, plus the note the
        // constructor sets.
        ExpectedCard e;
        e.on = on;
        e.valueText = valueText;
        e.note = "Tames S and T sounds above 4 kHz";
        return e;
    }

    ParameterHost host;
    juce::RangedAudioParameter& deessOn = *host.apvts.getParameter (ParamIDs::deessOn);
    WithoutCursors<BrenwickLookAndFeel> lnf;
    // Members initialise in declaration order. host's apvts therefore exists before deessOn and
    // card bind to it, and card is destroyed before lnf.
    StageCard card { host.apvts, ParamIDs::deessOn, 1, "De-Esser" };
};
} // namespace

TEST_F (StageCardTest, DefaultLayout)
{
    auto& power = switchOf (card);
    // The switch is 44 by 26 at the 14, 12 margin. Rows are 238 wide (266 minus two 14 margins)
    // and 42 high. The first row starts at 50 and the second at 100, which is 50 + 42 + 8.
    EXPECT_EQ (power.getBounds(), (juce::Rectangle<int> { 14, 12, 44, 26 }));
    EXPECT_EQ (power.getButtonText(), "");
    EXPECT_EQ (power.getTooltip(), "Switch De-Esser on or off");
    EXPECT_EQ (power.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_TRUE (power.getToggleState());

    ASSERT_EQ (card.getNumChildComponents(), 3);
    EXPECT_EQ (card.getChildComponent (1)->getBounds(), (juce::Rectangle<int> { 14, 50, 238, 42 }));
    EXPECT_EQ (card.getChildComponent (2)->getBounds(), (juce::Rectangle<int> { 14, 100, 238, 42 }));
    EXPECT_TRUE (card.getChildComponent (1)->isVisible());

    // Badge at (68, 15, 20, 20), texts in (96, 12, 156, 26), note in (14, 170, 238, 16).
    card.setValueText (minus + "4.2 dB");
    EXPECT_EQ (differences (card, expected (true, minus + "4.2 dB")), 0);

    // The recorded draw calls show what pixels cannot: exactly one ellipse at the badge area, and
    // four glyph runs in paint order.
    auto image = makeImage (266, 196);
    RecordingRenderer r (image);
    {
        juce::Graphics g (r);
        card.paint (g);
    }
    const auto ellipses = r.of (DrawOp::ellipse);
    ASSERT_EQ (ellipses.size(), 1u);
    EXPECT_EQ (ellipses[0].area, (juce::Rectangle<float> { 68, 15, 20, 20 }));

    // Number, title, value text, note: their fonts and colours.
    const auto glyphs = r.of (DrawOp::glyphs);
    ASSERT_EQ (glyphs.size(), 4u);
    // Entries follow paint order: step number (small, bold), title (heading), value text (value
    // font, highlight colour), note (small, plain, dim).
    const std::tuple<float, bool, juce::Colour> looks[] = {
        { 11.5f, true, Palette::text }, { 14.5f, true, Palette::text },
        { 13.0f, true, Palette::highlight }, { 11.5f, false, Palette::textDim },
    };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ (glyphs[i].font.getHeight(), std::get<0> (looks[i])) << i;
        EXPECT_EQ (glyphs[i].font.isBold(), std::get<1> (looks[i])) << i;
        EXPECT_EQ (glyphs[i].colour, std::get<2> (looks[i])) << i;
    }

    // A full render includes the switch. x 71 lies inside the badge and x 65 lies in the gap
    // between switch and badge. The offsets from 14, 12 probe the switch's track on the left and
    // its knob on the right.
    const auto whole = render (card, Palette::background);
    LARIMO_EXPECT_PIXEL (whole, 71, 25, Palette::badgeOn);
    LARIMO_EXPECT_PIXEL (whole, 65, 25, Palette::panel);
    LARIMO_EXPECT_PIXEL (whole, 14 + 12, 12 + 13, Palette::accent); // switch track, on
    LARIMO_EXPECT_PIXEL (whole, 14 + 31, 12 + 13, Palette::text);   // its knob, right
    saveSnapshot (whole, "stage-card-on");
}

TEST_F (StageCardTest, OnWithoutValueTextShowsNothingOnTheRight)
{
    // An empty value text while on draws an empty string on the right, so the picture matches one
    // with no value text.
    EXPECT_EQ (differences (card, expected (true, {})), 0);
}

TEST_F (StageCardTest, ParameterChangeFromElsewhereSwitchesTheLook)
{
    card.setValueText ("-2.0 dB");
    const auto onImage = render (card, Palette::background);

    // Switching off from outside must update the switch, dim every row to 0.45 and replace the
    // value text with "off" in a single step.
    setOn (false);
    EXPECT_FALSE (switchOf (card).getToggleState());
    EXPECT_TRUE (rowsAt (0.45f));
    EXPECT_EQ (differences (card, expected (false, "-2.0 dB")), 0);

    // The rows are dimmed, not disabled: the slider's value part shows at 45 %.
    const auto offImage = render (card, Palette::background);
    EXPECT_TRUE (card.getChildComponent (1)->isEnabled());
    LARIMO_EXPECT_PIXEL (onImage, 14 + 30, 50 + 30, Palette::accent);
    // The slider's accent pixel at 45 % over the panel, allowed 2 per channel of rounding. The row
    // stays enabled and is only see-through.
    EXPECT_TRUE (near (offImage.getPixelAt (14 + 30, 50 + 30), overPanel (Palette::accent, 0.45f), 2))
        << describe (offImage.getPixelAt (14 + 30, 50 + 30));
    LARIMO_EXPECT_PIXEL (offImage, 14 + 12, 12 + 13, Palette::textDim);  // knob, left
    LARIMO_EXPECT_PIXEL (offImage, 14 + 30, 12 + 13, Palette::control);  // track, off
    saveSnapshot (offImage, "stage-card-off");

    // The value text was kept while off.
    setOn (true);
    EXPECT_TRUE (switchOf (card).getToggleState());
    EXPECT_TRUE (rowsAt (1.0f));
    EXPECT_EQ (differences (card, expected (true, "-2.0 dB")), 0);
    EXPECT_EQ (countDifferences (render (card, Palette::background), onImage, onImage.getBounds()), 0);
}

TEST_F (StageCardTest, ClickSwitchesTheStageAndTheLook)
{
    card.setValueText ("-1.0 dB");
    MouseHost mouse (card);
    // x 36, y 25 is the middle of the switch (14 + 22, 12 + 13).
    const juce::Point<float> onSwitch { 36.0f, 25.0f };

    // Each click flips the bound parameter between 0 and 1 and updates the look, with no outside
    // change needed.
    mouse.click (onSwitch);
    EXPECT_EQ (deessOn.getValue(), 0.0f);
    EXPECT_TRUE (rowsAt (0.45f));
    EXPECT_EQ (differences (card, expected (false, "-1.0 dB")), 0);

    mouse.click (onSwitch);
    EXPECT_EQ (deessOn.getValue(), 1.0f);
    EXPECT_TRUE (rowsAt (1.0f));
    EXPECT_EQ (differences (card, expected (true, "-1.0 dB")), 0);
}

TEST_F (StageCardTest, HoverAndPressRepaintTheWholeCardOnly)
{
    setOn (false);
    RepaintRecorder repaints (card);
    auto& power = switchOf (card);

    // Hover, press and release each request exactly one whole-card repaint. None of them toggles
    // the switch or changes the row alpha.
    for (const auto state : { juce::Button::buttonOver, juce::Button::buttonDown, juce::Button::buttonNormal })
    {
        repaints.reset();
        power.setState (state);
        EXPECT_EQ (std::count (repaints.areas().begin(), repaints.areas().end(), wholeComponent), 1);
        EXPECT_TRUE (rowsAt (0.45f));
        EXPECT_FALSE (power.getToggleState());
    }
}

TEST_F (StageCardTest, TextsRepaintTheirStripOnlyWhenChanged)
{
    RepaintRecorder repaints (card);
    // The header strip covers the top 48 rows, where the value text is drawn. The bottom strip
    // covers the last 30, where the note is drawn.
    const juce::Rectangle<int> header { 0, 0, 266, 48 }, bottom { 0, 166, 266, 30 };
    const auto noteNow = juce::String ("Tames S and T sounds above 4 kHz");

    struct Step
    {
        bool isNote;
        juce::String text;
        bool repaints;
    };
    // Each new text repaints only its own strip. Repeating the current text repaints nothing,
    // including the note the constructor already set, while clearing a text counts as a change.
    const Step steps[] = {
        { false, "-3.0 dB", true }, { false, "-3.0 dB", false }, { false, "-3.5 dB", true },
        { true, noteNow, false },   { true, "Threshold -20 dB", true }, { true, "Threshold -20 dB", false },
        { true, "", true },         { false, "", true },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.text);
        repaints.reset();
        if (step.isNote)
            card.setNote (step.text);
        else
            card.setValueText (step.text);

        if (step.repaints)
            EXPECT_EQ (repaints.areas(), (std::vector<juce::Rectangle<int>> { step.isNote ? bottom : header }));
        else
            EXPECT_TRUE (repaints.areas().empty());
    }

    // The empty note leaves the bottom strip without text.
    auto e = expected (true, {});
    e.note = {};
    EXPECT_EQ (differences (card, e), 0);

    // A card lower than the strips repaints all of its height.
    card.setSize (266, 20);
    repaints.reset();
    card.setValueText ("x");
    card.setNote ("y");
    EXPECT_EQ (repaints.areas(), (std::vector<juce::Rectangle<int>> { { 0, 0, 266, 20 }, { 0, 0, 266, 20 } }));
}

TEST_F (StageCardTest, RowAddedToAnOffCardStartsDimmed)
{
    setOn (false);
    // A row added while the card is off starts at 0.45 alpha and with empty bounds. Turning on
    // raises it to 1, and rows added while on start at 1.
    auto* row = card.addRow (host.apvts, ParamIDs::eqStrength, "Strength");
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getParentComponent(), &card);
    EXPECT_TRUE (row->isVisible());
    EXPECT_NEAR (row->getAlpha(), 0.45f, 0.5f / 255.0f);
    EXPECT_EQ (row->getBounds(), juce::Rectangle<int>()); // laid out at the next resize

    setOn (true);
    EXPECT_FLOAT_EQ (row->getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (card.addRow (host.apvts, ParamIDs::eqLowCut, "Low Cut")->getAlpha(), 1.0f);
}

TEST_F (StageCardTest, RowsThatDoNotFitGetWhatIsLeft)
{
    card.addRow (host.apvts, ParamIDs::eqStrength, "Strength");
    card.addRow (host.apvts, ParamIDs::eqLowCut, "Low Cut");
    // addRow does not lay out, so resized is called directly. Rows end at y 184 in the 196-high
    // card: the third row gets the 34 left and the fourth gets zero height.
    card.resized();
    EXPECT_EQ (card.getChildComponent (3)->getBounds(), (juce::Rectangle<int> { 14, 150, 238, 34 }));
    EXPECT_EQ (card.getChildComponent (4)->getBounds(), (juce::Rectangle<int> { 14, 184, 238, 0 }));
}

TEST_F (StageCardTest, NarrowCardsCutTheHeaderFromTheLeft)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> power;
        juce::Rectangle<float> badge, textArea;
        juce::Rectangle<int> firstRow;
    };
    // As the width shrinks, the text area narrows to zero first (130 gives 130 - 14 - 96 = 20).
    // Then the badge moves left, and at width 20 the switch loses its width. At height 40 the
    // switch shrinks to 16 high and the first row gets zero height at y 28.
    const Case cases[] = {
        { 130, 196, { 14, 12, 44, 26 }, { 68, 15, 20, 20 }, { 96, 12, 20, 26 }, { 14, 50, 102, 42 } },
        { 110, 196, { 14, 12, 44, 26 }, { 68, 15, 20, 20 }, { 96, 12, 0, 26 }, { 14, 50, 82, 42 } },
        { 96, 196, { 14, 12, 44, 26 }, { 65, 15, 20, 20 }, { 82, 12, 0, 26 }, { 14, 50, 68, 42 } },
        { 80, 196, { 14, 12, 44, 26 }, { 56, 15, 20, 20 }, { 66, 12, 0, 26 }, { 14, 50, 52, 42 } },
        { 20, 196, { 14, 12, 0, 26 }, { 4, 15, 20, 20 }, { 14, 12, 0, 26 }, { 14, 50, 0, 42 } },
        { 266, 40, { 14, 12, 44, 16 }, { 68, 10, 20, 20 }, { 96, 12, 156, 16 }, { 14, 28, 238, 0 } },
    };

    card.setValueText ("-6.0 dB");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height);
        card.setSize (c.width, c.height);
        EXPECT_EQ (switchOf (card).getBounds(), c.power);
        EXPECT_EQ (card.getChildComponent (1)->getBounds(), c.firstRow);

        ExpectedCard e = expected (true, "-6.0 dB");
        e.width = c.width;
        e.height = c.height;
        e.badge = c.badge;
        e.textArea = c.textArea;
        // h2 is the height inside the 10-pixel top and bottom margins, and the note takes its last
        // min(h2, 16). For 196: h2 176, n 16, y 10 + 176 - 16 = 170, which is the default. For 40:
        // h2 20, y 14.
        const auto h2 = std::max (0.0f, static_cast<float> (c.height) - 20.0f);
        const auto n = std::min (h2, 16.0f);
        e.noteArea = { 14.0f, 10.0f + h2 - n, std::max (0.0f, static_cast<float> (c.width) - 28.0f), n };
        EXPECT_EQ (differences (card, e), 0);

        // Without width, the title and the value text (or the note) draw nothing.
        auto image = makeImage (c.width, c.height);
        RecordingRenderer r (image);
        {
            juce::Graphics g (r);
            card.paint (g);
        }
        EXPECT_EQ (r.of (DrawOp::ellipse).at (0).area, c.badge);
        const auto texts = r.of (DrawOp::glyphs).size();
        // The badge number is always one glyph run. Title and value text add two only when the
        // text area has width, and the note adds one only when its strip has width.
        EXPECT_EQ (texts, 1u + (c.textArea.getWidth() > 0 ? 2u : 0u) + (e.noteArea.getWidth() > 0 ? 1u : 0u));
    }
}

TEST (StageCard, MissingOnOffParameterStartsOffAndStaysUnbound)
{
    ParameterHost host;
    WithoutCursors<BrenwickLookAndFeel> lnf;
    // An ID with no parameter behind it leaves the switch unbound. The card starts off with its
    // rows dimmed.
    StageCard card (host.apvts, "noSuchSwitch", 2, "Resonance EQ");
    card.setLookAndFeel (&lnf);
    auto* row = card.addRow (host.apvts, ParamIDs::eqStrength, "Strength");
    card.setSize (266, 196);

    EXPECT_FALSE (switchOf (card).getToggleState());
    EXPECT_NEAR (row->getAlpha(), 0.45f, 0.5f / 255.0f);

    std::vector<float> before;
    for (auto* p : host.getParameters())
        before.push_back (p->getValue());
    {
        MouseHost mouse (card);
        // The click toggles the look locally but writes to no host parameter, which the comparison
        // with the earlier values checks.
        mouse.click ({ 36.0f, 25.0f });
    }
    EXPECT_TRUE (switchOf (card).getToggleState());
    EXPECT_FLOAT_EQ (row->getAlpha(), 1.0f);
    for (int i = 0; i < host.getParameters().size(); ++i)
        EXPECT_EQ (host.getParameters()[i]->getValue(), before[static_cast<size_t> (i)]) << i;

    // The on picture with this card's own title and step number, and no note.
    ExpectedCard e;
    e.title = "Resonance EQ";
    e.step = 2;
    EXPECT_EQ (differences (card, e), 0);
    card.setLookAndFeel (nullptr);
}
