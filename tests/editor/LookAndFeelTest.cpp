/*
 * Pins down the visual constants and BrenwickLookAndFeel's drawing. It covers palette values, the
 * font presets and their fallback when the named face is missing, the colour ids the look-and-feel
 * sets, and how it draws switches, text buttons and linear sliders. Most drawing tests paint
 * through a RecordingRenderer wrapping an image, so one paint yields both a list of draw
 * operations (kind, area, colour, corner size, font) and real pixels. The tests check that list
 * first, then sample pixels to confirm where the operations land. Some also compare with a
 * reference drawn directly through juce::Graphics, or save a snapshot image.
 */
#include "editor/BrenwickLookAndFeel.h"
#include "editor/Fonts.h"
#include "editor/Palette.h"

#include "EditorTestKit.h"

#include <support/JuceEnvironment.h>

LARIMO_REGISTER_JUCE_ENVIRONMENT();

using namespace larimozx;
using namespace larimotest;

namespace
{
const juce::Rectangle<float> noArea;

// Compares each coordinate with EXPECT_FLOAT_EQ, which allows a few units in the last place, and
// reports which coordinate differs rather than the whole rectangle.
void expectRect (juce::Rectangle<float> actual, juce::Rectangle<float> expected)
{
    EXPECT_FLOAT_EQ (actual.getX(), expected.getX());
    EXPECT_FLOAT_EQ (actual.getY(), expected.getY());
    EXPECT_FLOAT_EQ (actual.getWidth(), expected.getWidth());
    EXPECT_FLOAT_EQ (actual.getHeight(), expected.getHeight());
}

// Every preset must use the one named UI face, with only height and bold varying; none is italic.
void expectFont (const juce::Font& font, float height, bool bold)
{
    EXPECT_EQ (font.getTypefaceName(), "Segoe UI");
    EXPECT_FLOAT_EQ (font.getHeight(), height);
    EXPECT_EQ (font.isBold(), bold);
    EXPECT_FALSE (font.isItalic());
}
} // namespace

// Each colour is given as ARGB with alpha ff, so all ten must be opaque; describe prints the
// actual colour when one differs.
TEST (Palette, TenOpaqueColours)
{
    const std::pair<juce::Colour, juce::uint32> table[] = {
        { Palette::background, 0xff121212 }, { Palette::panel, 0xff1c1c1c },   { Palette::control, 0xff2a2a2a },
        { Palette::outline, 0xff333333 },    { Palette::text, 0xffffffff },    { Palette::textDim, 0xff808080 },
        { Palette::accent, 0xff3b8ed0 },     { Palette::accentHover, 0xff4da3e0 }, { Palette::badgeOn, 0xff1e5f8a },
        { Palette::highlight, 0xffec4899 },
    };
    for (const auto& [colour, argb] : table)
        EXPECT_EQ (colour.getARGB(), argb) << describe (colour);
}

// makeUiFont is checked at a height no preset uses, so the builder itself is tested, not just the
// presets.
TEST (Fonts, PresetsAreSegoeUiAtTheirHeightsAndStyles)
{
    expectFont (titleFont(), 22.0f, true);
    expectFont (headingFont(), 14.5f, true);
    expectFont (valueFont(), 13.0f, true);
    expectFont (labelFont(), 13.0f, false);
    expectFont (smallFont(), 11.5f, false);
    expectFont (axisFont(), 10.0f, false);
    expectFont (makeUiFont (17.0f, juce::Font::bold), 17.0f, true);
}

TEST (Fonts, TextIsDrawnWhereSegoeUiIsMissing)
{
    // JUCE's fallback must find a face: every preset leaves visible glyphs.
    for (const auto& font : { titleFont(), headingFont(), valueFont(), labelFont(), smallFont(), axisFont() })
    {
        const auto image = draw (120, 30, [&] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawText ("Reduction 4.5 dB", juce::Rectangle<float> (0, 0, 120, 30), juce::Justification::centredLeft, true);
        });
        // A 120 x 30 image gets more than 10 pixels above half alpha only if glyphs were actually
        // drawn; a face that drew nothing would leave it empty.
        EXPECT_GT (countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 128; }), 10)
            << font.getHeight();
    }
}

// Where "Segoe UI" is missing, the stand-in is the platform's own sans-serif
// family, named as the fonts' preferred fallback so that JUCE need not ask
// the system for a fallback face for every text it shapes: the texts look
// exactly as if drawn in that family.
TEST (Fonts, StandInIsThePlatformSansSerifFoundDirectly)
{
    // Default FontOptions yield the platform typeface; its name is the one the presets must list
    // as a preferred fallback.
    const auto platform = juce::Font (juce::FontOptions()).getTypefacePtr();
    ASSERT_NE (platform, nullptr);
    // Mixes plain ASCII with multi-byte UTF-8 characters written as escapes. The literal is split
    // in two because a hex escape would otherwise swallow the following digit.
    const juce::String text = juce::CharPointer_UTF8 ("Auto  \xc2\xb7  threshold \xe2\x88\x92" "3.3 dB \xe2\x86\x92 \xe2\x80\x94");

    for (const auto& font : { labelFont(), valueFont() })
    {
        // The reference asks for the platform family by name with the same height and style flags,
        // so any pixel difference comes from the face chosen, not from size or weight.
        const auto reference = juce::Font (juce::FontOptions (platform->getName(), font.getHeight(), font.getStyleFlags()));
        juce::Image image (juce::Image::ARGB, 300, 24, true, juce::SoftwareImageType());
        const auto drawWith = [&] (const juce::Font& f)
        {
            image.clear (image.getBounds());
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (f);
            g.drawText (text, juce::Rectangle<float> (0, 0, 300, 24), juce::Justification::centredLeft, true);
        };
        EXPECT_TRUE (font.getPreferredFallbackFamilies().contains (platform->getName()));
        drawWith (font);
        // drawWith clears and reuses the one image, so the first result is copied before the
        // reference overwrites it.
        const auto uiPixels = image.createCopy();
        drawWith (reference);

        // Exact pixel equality over the whole 300 x 24 area, with no tolerance.
        int differing = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 300; ++x)
                differing += image.getPixelAt (x, y) != uiPixels.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << font.getHeight();
    }
}

// Nineteen ids, each mapped to a palette colour; on failure the id is printed in hex.
TEST (BrenwickLookAndFeel, SetsTheNineteenColours)
{
    BrenwickLookAndFeel lnf;
    const std::pair<int, juce::Colour> table[] = {
        { juce::ResizableWindow::backgroundColourId, Palette::background },
        { juce::Label::textColourId, Palette::text },
        { juce::TextButton::buttonColourId, Palette::control },
        { juce::TextButton::buttonOnColourId, Palette::accent },
        { juce::TextButton::textColourOffId, Palette::text },
        { juce::TextButton::textColourOnId, Palette::text },
        { juce::ToggleButton::textColourId, Palette::textDim },
        { juce::Slider::thumbColourId, Palette::text },
        { juce::Slider::trackColourId, Palette::accent },
        { juce::Slider::backgroundColourId, Palette::control },
        { juce::PopupMenu::backgroundColourId, Palette::panel },
        { juce::PopupMenu::textColourId, Palette::text },
        { juce::PopupMenu::highlightedBackgroundColourId, Palette::accent },
        { juce::ComboBox::backgroundColourId, Palette::control },
        { juce::ComboBox::outlineColourId, Palette::outline },
        { juce::ComboBox::textColourId, Palette::text },
        { juce::ListBox::backgroundColourId, Palette::panel },
        { juce::AlertWindow::backgroundColourId, Palette::panel },
        { juce::AlertWindow::textColourId, Palette::text },
    };
    for (const auto& [id, colour] : table)
        EXPECT_EQ (lnf.findColour (id), colour) << std::hex << id;
}

// ---------------------------------------------------------------------------
// Switch

namespace
{
// One switch state, with the track and knob colours the look-and-feel must use for it.
struct SwitchCase
{
    bool on, highlighted, down, enabled;
    juce::Colour track, knob;
};

// Hover changes the track only when enabled: on becomes accentHover and off becomes outline.
// Pressing changes nothing, and the knob follows on/off alone (text when on, textDim when off).
const SwitchCase switchCases[] = {
    { true, false, false, true, Palette::accent, Palette::text },
    { true, true, false, true, Palette::accentHover, Palette::text },
    { true, false, true, true, Palette::accent, Palette::text },       // pressed changes nothing
    { true, true, true, true, Palette::accentHover, Palette::text },
    { false, false, false, true, Palette::control, Palette::textDim },
    { false, true, false, true, Palette::outline, Palette::textDim },
    { false, false, true, true, Palette::control, Palette::textDim },
    { true, true, false, false, Palette::accent, Palette::text },      // disabled: no hover colours
    { false, true, false, false, Palette::control, Palette::textDim },
    { true, false, false, false, Palette::accent, Palette::text },
    { false, false, false, false, Palette::control, Palette::textDim },
};
} // namespace

TEST (BrenwickLookAndFeel, SwitchTrackAndKnobFollowOnHoverAndEnabled)
{
    BrenwickLookAndFeel lnf;
    juce::ToggleButton button;
    button.setSize (44, 26);

    for (const auto& c : switchCases)
    {
        SCOPED_TRACE (testing::Message() << "on " << c.on << " hi " << c.highlighted << " down " << c.down
                                         << " enabled " << c.enabled);
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        // The 44 x 26 image matches the button, so pixel positions below are in button
        // coordinates.
        auto image = makeImage (44, 26);
        RecordingRenderer r (image);
        {
            juce::Graphics g (r);
            lnf.drawToggleButton (g, button, c.highlighted, c.down);
        }

        // A 40 x 22 pill at (2, 2), then a 14 px knob 4 px inside its right or left end.
        ASSERT_EQ (r.ops.size(), 2u);
        EXPECT_EQ (r.ops[0].kind, DrawOp::roundedRect);
        expectRect (r.ops[0].area, { 2, 2, 40, 22 });
        // The corner size is half the 22 px height, so both ends are full semicircles.
        EXPECT_FLOAT_EQ (r.ops[0].cornerSize, 11.0f);
        EXPECT_EQ (r.ops[0].colour, c.track);
        EXPECT_EQ (r.ops[1].kind, DrawOp::ellipse);
        // Knob x is 2 + 40 - 4 - 14 = 24 when on and 2 + 4 = 6 when off; y 6 centres it on row 13,
        // the track's middle (2 + 11).
        expectRect (r.ops[1].area, { c.on ? 24.0f : 6.0f, 6, 14, 14 });
        EXPECT_EQ (r.ops[1].colour, c.knob);

        // The pixels: knob centre, track on the far side, 2 px free either side.
        const int knobX = c.on ? 31 : 13;
        const int trackX = c.on ? 12 : 32;
        LARIMO_EXPECT_PIXEL (image, knobX, 13, c.knob);
        LARIMO_EXPECT_PIXEL (image, trackX, 13, c.track);
        // x 3 and x 40 lie just inside the pill's rounded ends on row 12.
        LARIMO_EXPECT_PIXEL (image, 3, 12, c.track);
        LARIMO_EXPECT_PIXEL (image, 40, 12, c.track);
        // Columns 0, 1, 42 and 43 are outside the 40 px pill and must stay fully transparent.
        for (int x : { 0, 1, 42, 43 })
            EXPECT_EQ (image.getPixelAt (x, 13).getAlpha(), 0) << x;
    }
}

TEST (BrenwickLookAndFeel, SwitchLabelStartsAt52AndIsNotSnapped)
{
    BrenwickLookAndFeel lnf;

    for (const bool on : { true, false })
    {
        SCOPED_TRACE (on);
        juce::ToggleButton button ("Auto Gain");
        // A 27 px height puts the pill's top between pixel rows, showing that the look-and-feel
        // does not round it to whole pixels.
        button.setSize (132, 27);
        button.setToggleState (on, juce::dontSendNotification);

        auto image = makeImage (132, 27);
        RecordingRenderer r (image);
        {
            juce::Graphics g (r);
            lnf.drawToggleButton (g, button, false, false);
        }

        // A 27 px button puts the track at y = 2.5: row 2 is half covered.
        expectRect (r.ops[0].area, { 2, 2.5f, 40, 22 });
        // At x 22, clear of the rounded ends, half coverage gives alpha near 128; the tolerance of
        // 12 allows for antialiasing.
        EXPECT_NEAR (image.getPixelAt (22, 2).getAlpha(), 128, 12);

        const auto glyphs = r.of (DrawOp::glyphs);
        ASSERT_FALSE (glyphs.empty());
        for (const auto& op : glyphs)
        {
            // The label colour follows the toggle state (text when on, textDim when off), always
            // in the 13 px regular label font.
            EXPECT_EQ (op.colour, on ? Palette::text : Palette::textDim);
            EXPECT_FLOAT_EQ (op.font.getHeight(), 13.0f);
            EXPECT_FALSE (op.font.isBold());
        }

        // The label is the button's text at (52, 0, 80, 27), left and centred.
        const auto reference = draw (132, 27, [&] (juce::Graphics& g)
        {
            g.setColour (on ? Palette::text : Palette::textDim);
            g.setFont (labelFont());
            g.drawText ("Auto Gain", juce::Rectangle<float> (52, 0, 80, 27), juce::Justification::centredLeft, true);
        });
        // Only x 44 onward is compared, so the pill does not count; 0 means the label is exactly
        // the reference text drawn in its rectangle.
        EXPECT_EQ (countDifferences (image, reference, { 44, 0, 88, 27 }), 0);
        // Columns 44 to 51, between the pill and the label, must stay empty.
        EXPECT_EQ (countPixels (image, { 44, 0, 8, 27 }, [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
        // The transparent drawing is composited over the background colour before saving, so the
        // snapshot shows it as it would appear on screen.
        saveSnapshot (draw (132, 27, [&image] (juce::Graphics& g) { g.drawImageAt (image, 0, 0); }, Palette::background),
                      on ? "switch-on" : "switch-off");
    }
}

TEST (BrenwickLookAndFeel, SwitchWithoutRoomOrTextDrawsNoLabel)
{
    BrenwickLookAndFeel lnf;
    // At width 48 the label rectangle, starting at 52, lies outside the button; at width 120 there
    // is room but no text. Neither may draw glyphs.
    for (const auto& [width, text] : { std::pair<int, const char*> { 48, "Bypass" }, { 120, "" } })
    {
        SCOPED_TRACE (width);
        juce::ToggleButton button (text);
        button.setSize (width, 26);
        button.setToggleState (true, juce::dontSendNotification);

        auto image = makeImage (width, 26);
        RecordingRenderer r (image);
        {
            juce::Graphics g (r);
            lnf.drawToggleButton (g, button, false, false);
        }
        EXPECT_TRUE (r.of (DrawOp::glyphs).empty());
        // Everything right of the pill, from x 42 to the button's width, stays transparent.
        EXPECT_EQ (countPixels (image, { 42, 0, width - 42, 26 }, [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
    }
}

// ---------------------------------------------------------------------------
// Text button

TEST (BrenwickLookAndFeel, TextButtonBackgroundIgnoresTheColourArgument)
{
    struct Case
    {
        bool enabled, on, highlighted, down;
        juce::Colour fill;
    };
    // Disabled uses the control colour at half alpha, whatever the toggle, hover or press state.
    const auto disabled = Palette::control.withAlpha (static_cast<juce::uint8> (0x80));
    // Enabled, off is control and on is accent; hover or press turns off into outline and on into
    // accentHover.
    const Case cases[] = {
        { true, false, false, false, Palette::control },   { true, true, false, false, Palette::accent },
        { true, false, true, false, Palette::outline },    { true, true, true, false, Palette::accentHover },
        { true, false, false, true, Palette::outline },    { true, true, false, true, Palette::accentHover },
        { false, false, false, false, disabled },          { false, true, false, false, disabled },
        { false, true, true, false, disabled },            { false, false, true, true, disabled },
    };

    BrenwickLookAndFeel lnf;
    juce::TextButton button ("Apply");
    button.setSize (100, 30);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "enabled " << c.enabled << " on " << c.on << " hi " << c.highlighted
                                         << " down " << c.down);
        button.setEnabled (c.enabled);
        button.setToggleState (c.on, juce::dontSendNotification);

        auto image = makeImage (100, 30);
        RecordingRenderer r (image);
        {
            juce::Graphics g (r);
            // The colour argument is red, which no expected fill contains, so a match proves it is
            // ignored.
            lnf.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
        }
        ASSERT_EQ (r.ops.size(), 1u);
        EXPECT_EQ (r.ops[0].kind, DrawOp::roundedRect);
        EXPECT_EQ (r.ops[0].colour, c.fill);
        // The rounded rect is inset half a pixel on each side: a 100 x 30 button gives (0.5, 0.5,
        // 99, 29), with corner size 8.
        expectRect (r.ops[0].area, { 0.5f, 0.5f, 99, 29 });
        EXPECT_FLOAT_EQ (r.ops[0].cornerSize, 8.0f);

        const auto centre = image.getPixelAt (50, 15);
        // The centre pixel must match the fill, and its alpha must be within 1 of the fill's,
        // which also covers the half-alpha disabled fill.
        EXPECT_TRUE (near (centre, c.fill, 2, 0)) << describe (centre);
        EXPECT_NEAR (centre.getAlpha(), c.fill.getAlpha(), 1);
    }
}

TEST (BrenwickLookAndFeel, TextButtonBelowOnePixelGetsNoBackground)
{
    BrenwickLookAndFeel lnf;
    // Sizes 1 x 20, 20 x 1 and 0 x 0 still give one rounded-rect op, with width and height of size
    // - 1 floored at 0 (1 becomes 0, 20 becomes 19); with a side of 0, no pixel is touched.
    for (const auto& size : { juce::Point<int> { 1, 20 }, juce::Point<int> { 20, 1 }, juce::Point<int> { 0, 0 } })
    {
        juce::TextButton button;
        button.setSize (size.x, size.y);
        auto image = makeImage (20, 20);
        RecordingRenderer r (image);
        {
            juce::Graphics g (r);
            lnf.drawButtonBackground (g, button, juce::Colours::red, false, false);
        }
        ASSERT_EQ (r.ops.size(), 1u);
        EXPECT_FLOAT_EQ (r.ops[0].area.getWidth(), static_cast<float> (std::max (size.x - 1, 0)));
        EXPECT_FLOAT_EQ (r.ops[0].area.getHeight(), static_cast<float> (std::max (size.y - 1, 0)));
        EXPECT_EQ (countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
    }
}

TEST (BrenwickLookAndFeel, TextButtonFontIsTheLabelFontAtAnyHeight)
{
    BrenwickLookAndFeel lnf;
    juce::TextButton button;
    // The height argument is ignored: from 0 to 200 the font is always the 13 px regular label
    // font.
    for (int height : { 0, 12, 30, 200 })
        expectFont (lnf.getTextButtonFont (button, height), 13.0f, false);

    // The base class draws the text with it, in the text colours set above.
    button.setButtonText ("Apply");
    button.setSize (100, 30);
    // With the look-and-feel set, paintEntireComponent goes through it, so the base class's text
    // drawing can be observed; it is detached again afterwards.
    button.setLookAndFeel (&lnf);
    auto image = makeImage (100, 30);
    RecordingRenderer r (image);
    {
        juce::Graphics g (r);
        button.paintEntireComponent (g, false);
    }
    button.setLookAndFeel (nullptr);

    const auto glyphs = r.of (DrawOp::glyphs);
    ASSERT_FALSE (glyphs.empty());
    // The first glyph run shows the font and the textColourOffId colour (text), since the button
    // is off.
    EXPECT_FLOAT_EQ (glyphs[0].font.getHeight(), 13.0f);
    EXPECT_FALSE (glyphs[0].font.isBold());
    EXPECT_EQ (glyphs[0].colour, Palette::text);
    saveSnapshot (image, "text-button");
}

// ---------------------------------------------------------------------------
// Horizontal slider

namespace
{
// Draws into a 200 x 22 image with the track at x 10, 180 wide, min 10 and max 190, passing
// LinearVertical to show that the style is ignored. Returns the recorded ops and, when out is
// given, copies the image there.
std::vector<DrawOp> drawSlider (BrenwickLookAndFeel& lnf, juce::Slider& slider, float sliderPos,
                                juce::Image* out = nullptr)
{
    auto image = makeImage (200, 22);
    RecordingRenderer r (image);
    {
        juce::Graphics g (r);
        lnf.drawLinearSlider (g, 10, 0, 180, 22, sliderPos, 10.0f, 190.0f, juce::Slider::LinearVertical, slider);
    }
    if (out != nullptr)
        *out = image;
    return r.ops;
}

// Columns of the thumb's centre row that are covered by the thumb colour.
int thumbColumns (const juce::Image& image, juce::Colour thumb)
{
    // Row 10 is the thumb's middle row. Pixels within 40 of the thumb colour are counted, giving
    // the thumb's width in columns, e.g. 12 for a 12 px thumb.
    return countPixels (image, { 0, 10, image.getWidth(), 1 }, [thumb] (juce::Colour c) { return near (c, thumb, 40); });
}
} // namespace

TEST (BrenwickLookAndFeel, SliderIsTrackValuePartAndThumb)
{
    BrenwickLookAndFeel lnf;
    juce::Slider slider;
    slider.setSize (200, 22);

    for (const bool enabled : { true, false })
    {
        SCOPED_TRACE (enabled);
        slider.setEnabled (enabled);
        juce::Image image;
        const auto ops = drawSlider (lnf, slider, 100.0f, &image);

        // The style argument (vertical here) is ignored: always a horizontal bar.
        ASSERT_EQ (ops.size(), 3u);
        // The track is 4 px tall at y 9, centred on the 22 px height, with corner 2, half its
        // height.
        expectRect (ops[0].area, { 10, 9, 180, 4 });
        EXPECT_EQ (ops[0].colour, Palette::control);
        EXPECT_FLOAT_EQ (ops[0].cornerSize, 2.0f);
        // The value part runs from the track start to sliderPos, 100 - 10 = 90 px, in outline
        // instead of accent when disabled.
        expectRect (ops[1].area, { 10, 9, 90, 4 });
        EXPECT_EQ (ops[1].colour, enabled ? Palette::accent : Palette::outline);
        EXPECT_FLOAT_EQ (ops[1].cornerSize, 2.0f);
        EXPECT_EQ (ops[2].kind, DrawOp::ellipse);
        // The 12 px thumb is centred on (100, 11), so it starts at x 94, y 5.
        expectRect (ops[2].area, { 94, 5, 12, 12 });
        EXPECT_EQ (ops[2].colour, enabled ? Palette::text : Palette::textDim);

        // x 40 lies in the value part and x 150 in the rest of the track.
        LARIMO_EXPECT_PIXEL (image, 40, 10, enabled ? Palette::accent : Palette::outline);
        LARIMO_EXPECT_PIXEL (image, 150, 10, Palette::control);
        EXPECT_EQ (thumbColumns (image, enabled ? Palette::text : Palette::textDim), 12);
    }
}

TEST (BrenwickLookAndFeel, SliderValuePartIsEmptyAtOrLeftOfTheTrackStart)
{
    BrenwickLookAndFeel lnf;
    juce::Slider slider;
    slider.setSize (200, 22);

    // pos 10 equals the track start and pos 4 lies left of it; either way the value part is zero
    // wide at x = pos, and no accent pixel appears.
    for (const float pos : { 10.0f, 4.0f })
    {
        juce::Image image;
        const auto ops = drawSlider (lnf, slider, pos, &image);
        ASSERT_EQ (ops.size(), 3u);
        expectRect (ops[1].area, { pos, 9, 0, 4 });
        EXPECT_EQ (countPixels (image, image.getBounds(), [] (juce::Colour c) { return near (c, Palette::accent, 6, 1); }), 0);
    }
}

TEST (BrenwickLookAndFeel, SliderUnderTheMouseGrowsItsThumbUnlessDisabled)
{
    BrenwickLookAndFeel lnf;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lnf);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5);
    slider.setSize (200, 22);

    {
        // MouseHost puts the mouse over the slider at (20, 11), so the slider reports hover while
        // it paints.
        MouseHost mouse (slider);
        mouse.moveTo ({ 20.0f, 11.0f });
        ASSERT_TRUE (slider.isMouseOverOrDragging());

        for (const bool enabled : { true, false })
        {
            SCOPED_TRACE (enabled);
            slider.setEnabled (enabled);
            auto image = makeImage (200, 22);
            RecordingRenderer r (image);
            {
                juce::Graphics g (r);
                slider.paintEntireComponent (g, false);
            }

            // The layout leaves the thumb radius (11) free on either side: pos = 11 + 0.5 * 178.
            const auto rects = r.of (DrawOp::roundedRect);
            const auto thumbs = r.of (DrawOp::ellipse);
            ASSERT_EQ (rects.size(), 2u);
            ASSERT_EQ (thumbs.size(), 1u);
            // Hovered and enabled, the value part turns accentHover; disabled keeps outline.
            EXPECT_EQ (rects[1].colour, enabled ? Palette::accentHover : Palette::outline);
            // The thumb grows from 12 to 14 px only when enabled, and stays centred on (100, 11).
            const float d = enabled ? 14.0f : 12.0f;
            expectRect (thumbs[0].area, { 100 - d / 2, 11 - d / 2, d, d });
            EXPECT_EQ (thumbs[0].colour, enabled ? Palette::text : Palette::textDim);
            EXPECT_EQ (thumbColumns (image, thumbs[0].colour), enabled ? 14 : 12);
        }

        slider.setEnabled (true);
        // Moving the mouse away clears hover: the value part returns to accent and the thumb to 12
        // px.
        mouse.moveTo ({ -50.0f, -50.0f });
        EXPECT_FALSE (slider.isMouseOverOrDragging());
        auto image = makeImage (200, 22);
        RecordingRenderer r (image);
        {
            juce::Graphics g (r);
            slider.paintEntireComponent (g, false);
        }
        EXPECT_EQ (r.of (DrawOp::roundedRect).at (1).colour, Palette::accent);
        EXPECT_FLOAT_EQ (r.of (DrawOp::ellipse).at (0).area.getWidth(), 12.0f);
    }
    slider.setLookAndFeel (nullptr);
}
