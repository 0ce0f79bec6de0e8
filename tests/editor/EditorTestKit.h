#pragma once

// Helpers shared by the editor tests: software rendering into images, pixel
// comparisons, a drawing recorder, a repaint recorder and a mouse driven
// through a real desktop peer.

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace larimotest
{
// ---------------------------------------------------------------------------
// Images

inline juce::Image makeImage (int width, int height, juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, std::max (1, width), std::max (1, height), true, juce::SoftwareImageType());
    if (! background.isTransparent())
        image.clear (image.getBounds(), background);
    return image;
}

/** The component and its children, drawn by JUCE's software renderer. */
inline juce::Image render (juce::Component& component, juce::Colour background = juce::Colours::transparentBlack)
{
    auto image = makeImage (component.getWidth(), component.getHeight(), background);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

/** An image drawn by a function, on a fresh canvas. */
inline juce::Image draw (int width, int height, const std::function<void (juce::Graphics&)>& paint,
                         juce::Colour background = juce::Colours::transparentBlack)
{
    auto image = makeImage (width, height, background);
    juce::Graphics g (image);
    paint (g);
    return image;
}

/** Writes the image as a PNG into $LARIMO_SNAPSHOT_DIR, when that is set. */
inline void saveSnapshot (const juce::Image& image, const char* name)
{
    const char* dir = std::getenv ("LARIMO_SNAPSHOT_DIR");
    if (dir == nullptr || *dir == 0)
        return;

    const juce::File file = juce::File (dir).getChildFile (juce::String (name) + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

inline std::string describe (juce::Colour c)
{
    return c.toDisplayString (true).toStdString();
}

/** Whether a pixel's RGB lies within tol of a colour and its alpha is at least minAlpha. */
inline bool near (juce::Colour actual, juce::Colour expected, int tol = 2, int minAlpha = 250)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tol
        && std::abs (actual.getGreen() - expected.getGreen()) <= tol
        && std::abs (actual.getBlue() - expected.getBlue()) <= tol
        && actual.getAlpha() >= minAlpha;
}

#define LARIMO_EXPECT_PIXEL(image, x, y, colour)                                                      \
    EXPECT_TRUE (larimotest::near ((image).getPixelAt (x, y), colour))                                  \
        << "pixel (" << (x) << ", " << (y) << ") is " << larimotest::describe ((image).getPixelAt (x, y)) \
        << ", expected " << larimotest::describe (colour)

/** The number of pixels in the area that differ between two images. */
inline int countDifferences (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int tol = 0)
{
    int differences = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pa = a.getPixelAt (x, y).getARGB();
            const auto pb = b.getPixelAt (x, y).getARGB();
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs (static_cast<int> ((pa >> shift) & 0xff) - static_cast<int> ((pb >> shift) & 0xff)) > tol)
                {
                    ++differences;
                    break;
                }
        }
    return differences;
}

/** The number of pixels in the area for which the predicate holds. */
inline int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                        const std::function<bool (juce::Colour)>& predicate)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (predicate (image.getPixelAt (x, y)))
                ++count;
    return count;
}

// ---------------------------------------------------------------------------
// A software renderer that also writes down what it is asked to draw, in
// the coordinates of the caller (no component origins applied).

struct DrawOp
{
    enum Kind { rect, roundedRect, roundedOutline, ellipse, path, stroke, glyphs };

    DrawOp (Kind k, juce::Colour c, juce::Rectangle<float> a) : kind (k), colour (c), area (a) {}

    Kind kind;
    juce::Colour colour;
    juce::Rectangle<float> area;      // rectangles and ellipses; the path's bounds
    float cornerSize = 0.0f;
    float thickness = 0.0f;           // outlines and strokes
    juce::Path shape;                 // paths and strokes
    int glyphCount = 0;               // glyphs
    juce::Font font { juce::FontOptions() }; // glyphs
};

class RecordingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit RecordingRenderer (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    std::vector<DrawOp> ops;

    void setFill (const juce::FillType& fill) override
    {
        colour = fill.colour;
        LowLevelGraphicsSoftwareRenderer::setFill (fill);
    }

    void fillRect (const juce::Rectangle<float>& r) override
    {
        record (DrawOp::rect, r);
        LowLevelGraphicsSoftwareRenderer::fillRect (r);
    }

    void fillRoundedRectangle (const juce::Rectangle<float>& r, float cornerSize) override
    {
        record (DrawOp::roundedRect, r).cornerSize = cornerSize;
        Nested n (depth);
        LowLevelGraphicsContext::fillRoundedRectangle (r, cornerSize);
    }

    void drawRoundedRectangle (const juce::Rectangle<float>& r, float cornerSize, float lineThickness) override
    {
        auto& op = record (DrawOp::roundedOutline, r);
        op.cornerSize = cornerSize;
        op.thickness = lineThickness;
        Nested n (depth);
        LowLevelGraphicsContext::drawRoundedRectangle (r, cornerSize, lineThickness);
    }

    void fillEllipse (const juce::Rectangle<float>& r) override
    {
        record (DrawOp::ellipse, r);
        Nested n (depth);
        LowLevelGraphicsContext::fillEllipse (r);
    }

    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        record (DrawOp::path, p.getBounds()).shape = p;
        LowLevelGraphicsSoftwareRenderer::fillPath (p, t);
    }

    void strokePath (const juce::Path& p, const juce::PathStrokeType& type, const juce::AffineTransform& t) override
    {
        auto& op = record (DrawOp::stroke, p.getBounds());
        op.shape = p;
        op.thickness = type.getStrokeThickness();
        Nested n (depth);
        LowLevelGraphicsContext::strokePath (p, type, t);
    }

    void drawGlyphs (juce::Span<const uint16_t> glyphs, juce::Span<const juce::Point<float>> positions,
                     const juce::AffineTransform& t) override
    {
        auto& op = record (DrawOp::glyphs, {});
        op.glyphCount = static_cast<int> (glyphs.size());
        op.font = getFont();
        LowLevelGraphicsSoftwareRenderer::drawGlyphs (glyphs, positions, t);
    }

    /** The recorded operations of one kind, in drawing order. */
    std::vector<DrawOp> of (DrawOp::Kind kind) const
    {
        std::vector<DrawOp> result;
        for (const auto& op : ops)
            if (op.kind == kind)
                result.push_back (op);
        return result;
    }

private:
    struct Nested
    {
        explicit Nested (int& d) : depth (d) { ++depth; }
        ~Nested() { --depth; }
        int& depth;
    };

    // Shapes that JUCE builds from a recorded primitive are not recorded again.
    DrawOp& record (DrawOp::Kind kind, juce::Rectangle<float> area)
    {
        if (depth > 0)
            return scratch;
        ops.emplace_back (kind, colour, area);
        return ops.back();
    }

    juce::Colour colour;
    int depth = 0;
    DrawOp scratch { DrawOp::rect, {}, {} };
};

/** The number of points (sub-path starts and line ends) of a path. */
inline int countPathPoints (const juce::Path& path)
{
    int points = 0;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            ++points;
    return points;
}

// ---------------------------------------------------------------------------
// Records the areas a component asks to repaint (the component must be
// visible; repaints of a component without a parent or peer go nowhere else).

class RepaintRecorder
{
public:
    explicit RepaintRecorder (juce::Component& c) : component (c)
    {
        auto image = std::make_unique<Image>();
        log = image.get();
        component.setCachedComponentImage (image.release());
    }

    ~RepaintRecorder() { component.setCachedComponentImage (nullptr); }

    /** The areas asked for since the last reset; the whole component as its bounds. */
    const std::vector<juce::Rectangle<int>>& areas() const { return log->areas; }
    void reset() { log->areas.clear(); }

private:
    struct Image : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            areas.push_back ({ 0, 0, -1, -1 }); // marks "everything"
            return true;
        }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            areas.push_back (area);
            return true;
        }
        void releaseResources() override {}

        std::vector<juce::Rectangle<int>> areas;
    };

    juce::Component& component;
    Image* log = nullptr;
};

/** The marker RepaintRecorder uses for a repaint of the whole component. */
inline const juce::Rectangle<int> wholeComponent { 0, 0, -1, -1 };

// ---------------------------------------------------------------------------
// Drives JUCE's main mouse over a component, synchronously and without a
// window system: the component is put into a host on the desktop whose peer
// is a stand-in, and mouse events enter through that peer as they would from
// the operating system.

class StandInPeer final : public juce::ComponentPeer
{
public:
    explicit StandInPeer (juce::Component& c) : juce::ComponentPeer (c, 0), bounds (c.getBounds()) {}

    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& r, bool) override { bounds = r; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    bool isShowing() const override { return true; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }

private:
    juce::Rectangle<int> bounds;
};

/** A look-and-feel that shows no mouse cursor over its components: a stand-in
    peer has no window to show one in. Components keep their own cursors. */
template <typename Base>
struct WithoutCursors : Base
{
    juce::MouseCursor getMouseCursorFor (juce::Component&) override { return {}; }
};

class MouseHost final : public juce::Component
{
public:
    /** Hosts the component at (0, 0), at its current size, for the host's
        lifetime. A hosted component with a look-and-feel of its own must
        take it WithoutCursors. */
    explicit MouseHost (juce::Component& c) : child (c)
    {
        setLookAndFeel (&lookAndFeel);
        setBounds (100, 100, child.getWidth(), child.getHeight());
        child.setTopLeftPosition (0, 0);
        child.setVisible (true);
        addAndMakeVisible (child);
        addToDesktop (0);
        setVisible (true);
    }

    ~MouseHost() override
    {
        moveTo ({ -100.0f, -100.0f }); // the mouse leaves: nothing is under it any more
        removeFromDesktop();
        removeChildComponent (&child);
        setLookAndFeel (nullptr);
    }

    juce::ComponentPeer* createNewPeer (int, void*) override { return new StandInPeer (*this); }

    /** p in the hosted component's coordinates. */
    void moveTo (juce::Point<float> p) { send (p, {}); }

    /** A left click; keys (such as Alt) are held during it, as the OS would report them. */
    void click (juce::Point<float> p, juce::ModifierKeys keys = {})
    {
        const auto previous = juce::ModifierKeys::currentModifiers;
        juce::ModifierKeys::currentModifiers = keys;
        send (p, keys);
        send (p, keys.withFlags (juce::ModifierKeys::leftButtonModifier));
        send (p, keys);
        juce::ModifierKeys::currentModifiers = previous;
    }

    void doubleClick (juce::Point<float> p)
    {
        click (p);
        click (p);
    }

    void send (juce::Point<float> p, juce::ModifierKeys mods)
    {
        time += 20;
        getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                     juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation, time);
    }

private:
    WithoutCursors<juce::LookAndFeel_V4> lookAndFeel; // for hosted components without their own
    juce::Component& child;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace larimotest
