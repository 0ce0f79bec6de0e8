/*
 * Tests what the editor draws itself: the two title pieces, the subtitle, the brand text, the
 * footer panel with latency and version, the auto-gain value and the bypass frame. ExpectedPaint
 * redraws that picture at 860 x 580 with the same fonts, colours and boxes, and differences
 * compares the editor's paint with it pixel for pixel with no tolerance, over the whole image or
 * one box. RecordingRenderer writes down the drawing calls in order, so tests can check counts,
 * colours, font heights and glyph counts apart from pixels. Other tests change the sample rate,
 * latency, parameters or editor size and check which pieces change.
 */
#include "editor/Fonts.h"
#include "editor/LarimoZxAudioProcessorEditor.h"
#include "editor/Palette.h"

#include "EditorWindowKit.h"

#include <cmath>

using namespace larimozx;
using namespace larimotest;

namespace
{
const juce::String subtitle =
    juce::CharPointer_UTF8 ("Larimo channel strip  \xc2\xb7  De-Ess \xe2\x86\x92 Resonance EQ \xe2\x86\x92 Compressor");

juce::String footerText (int ms)
{
    return "Latency " + juce::String (ms) + juce::String (juce::CharPointer_UTF8 (" ms  \xc2\xb7  v1.0.0"));
}

int titleWidth (const juce::String& text)
{
    // Rounded up so integer boxes built from it cover the whole text; the boxes in ExpectedPaint
    // and in the pixel tests use the same ceiling, so they line up.
    return static_cast<int> (std::ceil (juce::GlyphArrangement::getStringWidth (titleFont(), text)));
}

// The editor's own picture at 860 x 580, drawn here from the boxes it must use.
struct ExpectedPaint
{
    // The default picture with only the footer's millisecond count changed.
    static ExpectedPaint withFooter (int ms)
    {
        ExpectedPaint e;
        e.footer = footerText (ms);
        return e;
    }

    // 0 ms is what the footer shows while no latency is reported.
    juce::String footer = footerText (0);
    juce::String autoGain = "0.0 dB"; // Auto Gain is on by default; empty: not shown
    // Set to expect the bypass frame.
    bool frame = false;

    juce::Image draw() const
    {
        return larimotest::draw (860, 580, [this] (juce::Graphics& g)
        {
            g.fillAll (Palette::background);
            const auto w1 = static_cast<float> (titleWidth ("Larimo "));
            const auto w2 = static_cast<float> (titleWidth ("ZX"));
            g.setFont (titleFont());
            g.setColour (Palette::text);
            // The title boxes are 2 and 4 px wider than the measured text, so drawText with
            // ellipses allowed never shortens it.
            g.drawText ("Larimo ", juce::Rectangle<float> (18, 14, w1 + 2, 28), juce::Justification::centredLeft, true);
            g.setColour (Palette::accent);
            // "ZX" starts where the measured "Larimo " ends, at 18 + w1.
            g.drawText ("ZX", juce::Rectangle<float> (18 + w1, 14, w2 + 4, 28), juce::Justification::centredLeft, true);
            g.setFont (smallFont());
            g.setColour (Palette::textDim);
            // The subtitle starts 16 px after the end of "ZX", since 34 = 18 + 16.
            g.drawText (subtitle, juce::Rectangle<float> (34 + w1 + w2, 18, 420, 24), juce::Justification::centredLeft, true);
            g.setFont (headingFont());
            // The box spans 762 to 842 and is right-justified, so the brand ends 18 px from the
            // right edge, mirroring the 18 px left margin.
            g.drawText ("Brenwick", juce::Rectangle<float> (762, 14, 80, 28), juce::Justification::centredRight, true);

            g.setColour (Palette::panel);
            // The panel spans 18 to 842 across and 498 to 562 down, leaving an 18 px margin at the
            // bottom of 580.
            g.fillRoundedRectangle (18, 498, 824, 64, 10);
            g.setColour (Palette::outline);
            // Offset by half a pixel and one smaller, so the 1 px line falls on pixel centres
            // along the panel's edge.
            g.drawRoundedRectangle (18.5f, 498.5f, 823, 63, 10, 1);
            g.setFont (smallFont());
            g.setColour (Palette::textDim);
            // The box ends at 826, 16 px inside the panel's right edge.
            g.drawText (footer, juce::Rectangle<float> (656, 498, 170, 64), juce::Justification::centredRight, true);

            // An empty string stands for Auto Gain off, and then nothing is drawn here.
            if (autoGain.isNotEmpty())
            {
                g.setFont (valueFont());
                g.setColour (Palette::accentHover);
                g.drawText (autoGain, juce::Rectangle<float> (546, 517, 70, 26), juce::Justification::centredLeft, true);
            }
            if (frame)
            {
                g.setColour (Palette::highlight);
                // A 2 px line centred 2 px in from each edge, which the bypass test probes at x or
                // y of 2 and at 857 and 577.
                g.drawRoundedRectangle (2, 2, 856, 576, 12, 2);
            }
        });
    }
};

struct EditorPaintingTest : testing::Test
{
    LarimoZxAudioProcessor processor;
    LarimoZxAudioProcessorEditor editor { processor };

    juce::Image paintOf()
    {
        // Calls only the editor's own paint, so children are absent; render is used where children
        // must be included.
        return larimotest::draw (editor.getWidth(), editor.getHeight(), [this] (juce::Graphics& g) { editor.paint (g); });
    }

    int differences (const ExpectedPaint& expected, juce::Rectangle<int> area = { 0, 0, 860, 580 })
    {
        // No tolerance, so even a one-glyph change in a text counts.
        return countDifferences (paintOf(), expected.draw(), area);
    }

    int count (juce::Rectangle<int> area, juce::Colour colour)
    {
        // Uses a tolerance of 6 per channel and near's default minimum alpha of 250.
        return countPixels (paintOf(), area, [colour] (juce::Colour c) { return near (c, colour, 6); });
    }
};

// The same boxes ExpectedPaint draws the footer text and the auto-gain value into.
const juce::Rectangle<int> footerTextBox { 656, 498, 170, 64 };
const juce::Rectangle<int> autoGainBox { 546, 517, 70, 26 };
} // namespace

TEST_F (EditorPaintingTest, DefaultPicture)
{
    EXPECT_EQ (differences ({}), 0);

    // The comparison tells the texts apart.
    EXPECT_GT (differences (ExpectedPaint::withFooter (1)), 0);

    // What is drawn, in order: title pieces, subtitle, brand, footer text and
    // the auto-gain value; one panel and one outline (no bypass frame).
    auto image = makeImage (860, 580);
    RecordingRenderer r (image);
    {
        juce::Graphics g (r);
        editor.paint (g);
    }
    // A point in the left margin, where nothing else is drawn.
    LARIMO_EXPECT_PIXEL (image, 5, 300, Palette::background);

    const auto glyphs = r.of (DrawOp::glyphs);
    ASSERT_EQ (glyphs.size(), 6u);
    // One entry per glyph run, in the order listed above: colour, font height, bold.
    const std::tuple<juce::Colour, float, bool> looks[] = {
        { Palette::text, 22.0f, true },    { Palette::accent, 22.0f, true },     { Palette::textDim, 11.5f, false },
        { Palette::textDim, 14.5f, true }, { Palette::textDim, 11.5f, false },   { Palette::accentHover, 13.0f, true },
    };
    for (size_t i = 0; i < glyphs.size(); ++i)
    {
        EXPECT_EQ (glyphs[i].colour, std::get<0> (looks[i])) << i;
        EXPECT_FLOAT_EQ (glyphs[i].font.getHeight(), std::get<1> (looks[i])) << i;
        EXPECT_EQ (glyphs[i].font.isBold(), std::get<2> (looks[i])) << i;
    }
    EXPECT_EQ (glyphs[1].glyphCount, 2); // "ZX"

    const auto panels = r.of (DrawOp::roundedRect);
    // The footer panel is the only filled rounded rectangle the editor draws itself.
    ASSERT_EQ (panels.size(), 1u);
    EXPECT_EQ (panels[0].colour, Palette::panel);
    EXPECT_EQ (panels[0].area, (juce::Rectangle<float> { 18, 498, 824, 64 }));
    EXPECT_FLOAT_EQ (panels[0].cornerSize, 10.0f);
    const auto outlines = r.of (DrawOp::roundedOutline);
    ASSERT_EQ (outlines.size(), 1u);
    EXPECT_EQ (outlines[0].colour, Palette::outline);
    EXPECT_EQ (outlines[0].area, (juce::Rectangle<float> { 18.5f, 498.5f, 823, 63 }));
    EXPECT_FLOAT_EQ (outlines[0].cornerSize, 10.0f);
    EXPECT_FLOAT_EQ (outlines[0].thickness, 1.0f);
}

TEST_F (EditorPaintingTest, TitlePiecesBrandAndSubtitleInTheirColours)
{
    const auto w1 = titleWidth ("Larimo "), w2 = titleWidth ("ZX");
    const juce::Rectangle<int> header { 0, 0, 860, 64 };
    const juce::Rectangle<int> larimo { 18, 14, w1 + 2, 28 };
    const juce::Rectangle<int> zx { 18 + w1, 14, w2 + 4, 28 };
    const juce::Rectangle<int> subtitleBox { 34 + w1 + w2, 18, 420, 24 };
    const juce::Rectangle<int> brandBox { 762, 14, 80, 28 };

    // Text over the background blends the two: grey text stays grey (and no
    // brighter than its colour), the accent piece does not.
    const auto image = paintOf();
    const auto ink = [] (juce::Colour c) { return ! near (c, Palette::background, 0); };
    const auto grey = [] (juce::Colour c) { return c.getRed() == c.getGreen() && c.getGreen() == c.getBlue(); };
    const auto coloured = [&] (juce::Colour c) { return ink (c) && ! grey (c); };
    const auto dimOrDarker = [&] (juce::Colour c) { return grey (c) && c.getRed() <= Palette::textDim.getRed(); };
    const auto accent = [] (juce::Colour c) { return near (c, Palette::accent, 6); };
    const auto white = [] (juce::Colour c) { return near (c, Palette::text, 6); };

    EXPECT_GT (countPixels (image, zx, accent), 20);
    // Every coloured pixel in the header lies inside the "ZX" box, so no other header text uses
    // the accent.
    EXPECT_EQ (countPixels (image, header, coloured), countPixels (image, zx, coloured));
    EXPECT_GT (countPixels (image, larimo, white), 20);
    EXPECT_EQ (countPixels (image, header, white), countPixels (image, larimo, white));

    for (const auto& box : { subtitleBox, brandBox })
    {
        EXPECT_GT (countPixels (image, box, ink), 50) << box.toString();
        // Every pixel of the box must pass, background included, so the background itself must be
        // grey and no brighter than textDim for this to hold.
        EXPECT_EQ (countPixels (image, box, dimOrDarker), box.getWidth() * box.getHeight()) << box.toString();
    }
    // Nothing is drawn in the 14 px above the title boxes.
    EXPECT_EQ (countPixels (image, { 0, 0, 860, 14 }, ink), 0);
    // Writes a file only when LARIMO_SNAPSHOT_DIR is set.
    saveSnapshot (render (editor), "editor");
}

TEST_F (EditorPaintingTest, BrandShowsWholeAndEndsAtTheRightMargin)
{
    auto image = makeImage (860, 580);
    RecordingRenderer r (image);
    {
        juce::Graphics g (r);
        editor.paint (g);
    }
    const auto glyphs = r.of (DrawOp::glyphs);
    ASSERT_GE (glyphs.size(), 4u);
    EXPECT_FLOAT_EQ (glyphs[3].font.getHeight(), 14.5f);
    EXPECT_EQ (glyphs[3].glyphCount, 8); // "Brenwick", no ellipsis

    // Its ink ends at the content's right edge, 842, and stays in its strip.
    const auto painted = paintOf();
    const auto ink = [] (juce::Colour c) { return ! near (c, Palette::background, 0); };
    int right = -1, left = 860;
    // Columns are scanned from 700, but only those at 762 or beyond count as the brand's ink.
    for (int x = 700; x < 860; ++x)
        if (countPixels (painted, { x, 14, 1, 28 }, ink) > 0 && x >= 762)
        {
            right = std::max (right, x);
            left = std::min (left, x);
        }
    EXPECT_GE (right, 838);
    EXPECT_LT (right, 842);
    EXPECT_GE (left, 762);
    // No ink lies right of 842 anywhere in the header strip.
    EXPECT_EQ (countPixels (painted, { 842, 0, 18, 64 }, ink), 0);
}

TEST_F (EditorPaintingTest, FooterShowsTheLatencyAt44100)
{
    prepare (processor, 44100.0);
    // 5817 / 44100 is 131.9 ms, shown as 132; at 48 kHz, 5856 / 48000 is exactly 122 ms.
    ASSERT_EQ (processor.getLatencySamples(), 5817);
    EXPECT_EQ (differences (ExpectedPaint::withFooter (132), footerTextBox), 0);
    // The 132 ms text fits the 170 px box, so the footer comparison is not passing on a shortened
    // text.
    EXPECT_LT (juce::GlyphArrangement::getStringWidth (smallFont(), footerText (132)), 170.0f); // not shortened

    prepare (processor, 48000.0);
    ASSERT_EQ (processor.getLatencySamples(), 5856);
    EXPECT_EQ (differences (ExpectedPaint::withFooter (122), footerTextBox), 0);
}

TEST_F (EditorPaintingTest, LatencyRoundsToTheNearestMillisecondHalvesToEven)
{
    struct Case
    {
        double sampleRate;
        int latency;
        int ms;
    };
    const Case cases[] = {
        { 48000.0, 24, 0 },   // 0.5 ms
        { 48000.0, 72, 2 },   // 1.5 ms
        { 48000.0, 120, 2 },  // 2.5 ms
        { 48000.0, 36, 1 },   // 0.75 ms
        { 44100.0, 0, 0 },    // nothing reported yet
        { 0.0, 441, 10 },     // no rate: 44100 Hz
        { -8000.0, 441, 10 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, " + juce::String (c.latency) + " samples");
        // Sets the rate directly, without preparing, so the footer's conversion can be checked at
        // rates that preparation would not use.
        processor.setRateAndBufferSizeDetails (c.sampleRate, 512);
        processor.setLatencySamples (c.latency);
        EXPECT_EQ (differences (ExpectedPaint::withFooter (c.ms), footerTextBox), 0);
    }
}

TEST_F (EditorPaintingTest, AutoGainValueOnlyWhileAutoGainIsOn)
{
    processor.strip.autoGainDb = -2.34f;
    setParameter (processor.apvts, ParamIDs::autoGain, 0.0f);
    // With Auto Gain off, no accentHover pixel appears anywhere, not only in the value's box.
    EXPECT_EQ (count ({ 0, 0, 860, 580 }, Palette::accentHover), 0);
    ExpectedPaint off;
    off.autoGain = {};
    EXPECT_EQ (differences (off), 0);

    setParameter (processor.apvts, ParamIDs::autoGain, 1.0f);
    ExpectedPaint on;
    // -2.34 rounds to one decimal, 2.3, with the minus sign.
    on.autoGain = minusSign + "2.3 dB";
    EXPECT_EQ (differences (on), 0);
    EXPECT_GT (count (autoGainBox, Palette::accentHover), 10);

    // Read at every paint.
    processor.strip.autoGainDb = 0.0f;
    on.autoGain = "0.0 dB";
    EXPECT_EQ (differences (on), 0);

    setParameter (processor.apvts, ParamIDs::autoGain, 0.0f);
    EXPECT_EQ (differences (off), 0);
}

TEST_F (EditorPaintingTest, BypassFrameOnlyWhileBypassIsOn)
{
    // Taken before bypass, at a point the frame will cover.
    const auto offImage = paintOf();
    LARIMO_EXPECT_PIXEL (offImage, 430, 2, Palette::background);

    setParameter (processor.apvts, ParamIDs::bypass, 1.0f);
    ExpectedPaint on;
    on.frame = true;
    EXPECT_EQ (differences (on), 0);

    // Around the edge, in the margin, drawn over by no child.
    const auto whole = render (editor);
    for (const auto& [x, y] : { std::pair { 430, 2 }, std::pair { 430, 577 }, std::pair { 2, 290 }, std::pair { 857, 290 } })
        LARIMO_EXPECT_PIXEL (whole, x, y, Palette::highlight);
    // 8 px in lies past the frame's line, in the plain margin.
    LARIMO_EXPECT_PIXEL (whole, 430, 8, Palette::background);
    saveSnapshot (whole, "editor-bypassed");

    setParameter (processor.apvts, ParamIDs::bypass, 0.0f);
    EXPECT_EQ (differences ({}), 0);
}

TEST_F (EditorPaintingTest, NarrowEditorShrinksTheBrandAndFooterBoxesToNothing)
{
    // Never laid out like this by a host; the insets must only clamp.
    for (const auto& [w, h] : { std::pair { 30, 580 }, std::pair { 0, 0 }, std::pair { 60, 40 } })
    {
        SCOPED_TRACE (juce::String (w) + " x " + juce::String (h));
        editor.setSize (w, h);
        // The timer callback runs at each size as well; every child must keep a width and height
        // of zero or more.
        editor.timerCallback();
        for (auto* child : editor.getChildren())
            EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0);

        auto image = makeImage (860, 580);
        RecordingRenderer r (image);
        {
            juce::Graphics g (r);
            editor.paint (g);
        }
        int brand = 0, small = 0;
        for (const auto& op : r.of (DrawOp::glyphs))
        {
            brand += juce::approximatelyEqual (op.font.getHeight(), 14.5f) ? 1 : 0;
            small += juce::approximatelyEqual (op.font.getHeight(), 11.5f) ? 1 : 0;
        }
        // At widths 30 and 0 the brand box clamps to zero width and the brand is not drawn; at 60
        // the box is 24 px wide and the brand is drawn.
        EXPECT_EQ (brand, w > 36 ? 1 : 0); // the brand box is min (W - 36, 80) wide
        EXPECT_EQ (small, 1); // the subtitle; the footer box has no width
    }
}
