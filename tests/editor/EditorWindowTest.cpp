/*
 * Checks the plugin editor as a window over its processor. A fixture builds a processor, an editor
 * on it, and EditorChildren, which reaches the editor's seven children by index, so the child
 * order is tested along with each child. The tests cover the fixed layout and bounds, the timer,
 * the shared look-and-feel, card pictures compared pixel for pixel with reference cards, and
 * two-way binding between controls and parameters. They also check which areas ask to repaint when
 * bypass, auto gain or a loaded state change, and creating and deleting the editor through the
 * processor. Repaint checks make the editor visible before a RepaintRecorder starts listening.
 */
#include "editor/BrenwickLookAndFeel.h"
#include "editor/LarimoZxAudioProcessorEditor.h"

#include "EditorWindowKit.h"

#include <algorithm>
#include <memory>

using namespace larimozx;
using namespace larimotest;

namespace
{
// Members are built in declaration order, so the editor exists before view looks up its children;
// view must stay declared after editor.
struct EditorWindowTest : testing::Test
{
    LarimoZxAudioProcessor processor;
    LarimoZxAudioProcessorEditor editor { processor };
    EditorChildren view { editor };

    // Counts only recorded areas equal to wholeComponent. Partial areas, such as the footer or one
    // switch, are ignored, so a tick that repaints only two panels gives 0.
    int wholeRepaints (const RepaintRecorder& r) const
    {
        return static_cast<int> (std::count (r.areas().begin(), r.areas().end(), wholeComponent));
    }
};

// Every component in the tree below `c`.
void collect (juce::Component& c, std::vector<juce::Component*>& out)
{
    // Depth-first: each child is pushed before its own children, so a card comes before its rows
    // and a row before its slider.
    for (auto* child : c.getChildren())
    {
        out.push_back (child);
        collect (*child, out);
    }
}
} // namespace

TEST_F (EditorWindowTest, LayoutAtTheFixedSize)
{
    EXPECT_EQ (editor.getWidth(), 860);
    EXPECT_EQ (editor.getHeight(), 580);
    EXPECT_FALSE (editor.isResizable());
    EXPECT_FALSE (editor.isOpaque());
    EXPECT_FALSE (editor.getWantsKeyboardFocus());

    // Back to front; no resizer or anything else besides.
    ASSERT_EQ (editor.getNumChildComponents(), 7);
    // The cards sit in one row at y 290 with 12 px gaps (18 + 266 = 284, next at 296; 296 + 266 =
    // 562, next at 574). The last card is 2 px wider, so it ends at 842, 18 px from the right edge
    // like the spectrum.
    const std::pair<juce::Component*, juce::Rectangle<int>> table[] = {
        { &view.deessCard, { 18, 290, 266, 196 } },    { &view.eqCard, { 296, 290, 266, 196 } },
        { &view.compCard, { 574, 290, 268, 196 } },    { &view.spectrum, { 18, 64, 824, 214 } },
        { &view.mixRow, { 34, 509, 340, 42 } },        { &view.autoGainButton, { 410, 517, 132, 26 } },
        { &view.bypassButton, { 652, 14, 110, 28 } },
    };
    for (const auto& [child, bounds] : table)
    {
        EXPECT_EQ (child->getBounds(), bounds) << child->getBounds().toString();
        EXPECT_TRUE (child->isVisible());
    }

    // No two children overlap, and all stay clear of the bypass frame's 4 px.
    for (const auto& a : table)
    {
        // reduced (4) gives (4, 4, 852, 572), and each child must lie wholly inside it; the pair
        // check below lets a child be compared with itself.
        EXPECT_TRUE (editor.getLocalBounds().reduced (4).contains (a.first->getBounds()));
        for (const auto& b : table)
            EXPECT_TRUE (a.first == b.first || ! a.first->getBounds().intersects (b.first->getBounds()));
    }

    // The footer is laid out before the first tick: a tick that changes no
    // text repaints exactly the footer panel.
    editor.setVisible (true);
    // The first tick may change texts and so repaint more; only the second, with nothing new to
    // show, must ask for the footer rectangle alone.
    RepaintRecorder repaints (editor);
    editor.timerCallback();
    repaints.reset();
    editor.timerCallback();
    EXPECT_EQ (repaints.areas(), (std::vector<juce::Rectangle<int>> { { 18, 498, 824, 64 } }));
}

TEST_F (EditorWindowTest, TimerRunsAt33Milliseconds)
{
    // 33 ms gives about 30 ticks a second.
    EXPECT_TRUE (editor.isTimerRunning());
    EXPECT_EQ (editor.getTimerInterval(), 33);
}

TEST_F (EditorWindowTest, EverythingDrawsWithTheEditorsLookAndFeel)
{
    auto* lnf = dynamic_cast<BrenwickLookAndFeel*> (&editor.getLookAndFeel());
    ASSERT_NE (lnf, nullptr);

    std::vector<juce::Component*> all;
    collect (editor, all);
    // There must be more than the seven direct children, since cards and the mix row hold sliders
    // and switches of their own. Each one must use the very same look-and-feel object, not merely
    // an equal one.
    EXPECT_GT (all.size(), 7u);
    for (auto* c : all)
        EXPECT_EQ (&c->getLookAndFeel(), lnf);
}

TEST_F (EditorWindowTest, CardsHaveTheirTitlesRowsAndNotes)
{
    editor.timerCallback(); // writes the compressor's note

    // cardDifferences paints this card and a fresh card with the given value text and note at the
    // same size; 0 means every pixel matches, so the card shows exactly these texts.
    EXPECT_EQ (cardDifferences (view.deessCard, processor.apvts, deessSpec, "0.0 dB", deessNote), 0);
    EXPECT_EQ (cardDifferences (view.eqCard, processor.apvts, eqSpec, "0.0 dB", eqNote), 0);
    EXPECT_EQ (cardDifferences (view.compCard, processor.apvts, compSpec, "0.0 dB", compNote ("0.0 dB", "1.0")), 0);

    // The comparison tells such texts apart.
    EXPECT_GT (cardDifferences (view.eqCard, processor.apvts, eqSpec, "0.0 dB", "Dynamic"), 0);
    // A shortened note or a value one tenth of a dB off must give a nonzero count, or the zero
    // results above would prove nothing.
    EXPECT_GT (cardDifferences (view.deessCard, processor.apvts, deessSpec, "0.1 dB", deessNote), 0);

    // Rows top to bottom, each bound to its parameter: a value set from
    // elsewhere moves its slider.
    ASSERT_EQ (view.deessCard.getNumChildComponents(), 3);
    ASSERT_EQ (view.eqCard.getNumChildComponents(), 3);
    ASSERT_EQ (view.compCard.getNumChildComponents(), 2);

    struct Row
    {
        juce::Component* row;
        const char* id;
        float value;
    };
    // Child 0 of each card is its on/off switch (the restored-state test reads it as a
    // ToggleButton), so rows start at index 1; the compressor card has only one row.
    const Row rows[] = {
        { view.deessCard.getChildComponent (1), ParamIDs::deessReduction, 7.5f },
        { view.deessCard.getChildComponent (2), ParamIDs::deessSensitivity, 23.0f },
        { view.eqCard.getChildComponent (1), ParamIDs::eqStrength, 41.0f },
        { view.eqCard.getChildComponent (2), ParamIDs::eqLowCut, 5.0f },
        { view.compCard.getChildComponent (1), ParamIDs::compAmount, 12.0f },
        { &view.mixRow, ParamIDs::mix, 64.0f },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.id);
        ASSERT_NE (dynamic_cast<SliderRow*> (r.row), nullptr);
        // The slider is the row's first child; childAs throws if it is not a juce::Slider.
        auto& slider = childAs<juce::Slider> (*r.row, 0);
        // setParameter converts this plain value to 0..1 and notifies the host, so the slider must
        // follow through its binding alone, with no call on the slider itself.
        setParameter (processor.apvts, r.id, r.value);
        EXPECT_NEAR (slider.getValue(), static_cast<double> (r.value), 1e-3);
    }
    // A higher row index must sit lower on the card.
    EXPECT_LT (view.deessCard.getChildComponent (1)->getY(), view.deessCard.getChildComponent (2)->getY());
    EXPECT_LT (view.eqCard.getChildComponent (1)->getY(), view.eqCard.getChildComponent (2)->getY());
}

TEST_F (EditorWindowTest, SwitchesAreBoundAndCarryTheirTexts)
{
    // Each entry holds the switch, its parameter ID, its expected label and its tooltip.
    const std::tuple<juce::ToggleButton*, const char*, const char*, const char*> switches[] = {
        { &view.autoGainButton, ParamIDs::autoGain, "Auto Gain", "Match the output loudness to the input, for a fair A/B" },
        { &view.bypassButton, ParamIDs::bypass, "Bypass", "Compare with the original (same latency, no click)" },
    };
    for (const auto& [button, id, text, tooltip] : switches)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (button->getButtonText(), text);
        EXPECT_EQ (button->getTooltip(), tooltip);
        EXPECT_EQ (button->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

        // The parameter's default (Auto Gain on, Bypass off), then parameter
        // to switch and switch (as a click does it) to parameter, both ways.
        auto& param = *processor.apvts.getParameter (id);
        // Boolean parameters hold 0 or 1, so a default above 0.5 means on.
        EXPECT_EQ (button->getToggleState(), param.getDefaultValue() > 0.5f);
        // Each pass sets the parameter and checks the switch, then flips the switch synchronously
        // and checks that the parameter took the opposite value, so both directions are exercised.
        for (const auto on : { true, false, true })
        {
            param.setValueNotifyingHost (on ? 1.0f : 0.0f);
            EXPECT_EQ (button->getToggleState(), on);
            button->setToggleState (! on, juce::sendNotificationSync);
            EXPECT_EQ (param.getValue(), on ? 0.0f : 1.0f);
        }
    }
}

// Parameters change before the editor exists, so no change notification reaches it; its switches
// must read the current values when built.
TEST (EditorWindow, RestoredSwitchesShowOnAtOnce)
{
    LarimoZxAudioProcessor processor;
    setParameter (processor.apvts, ParamIDs::autoGain, 0.0f);
    setParameter (processor.apvts, ParamIDs::bypass, 1.0f);
    setParameter (processor.apvts, ParamIDs::eqOn, 0.0f);

    LarimoZxAudioProcessorEditor editor (processor);
    EditorChildren view (editor);
    EXPECT_FALSE (view.autoGainButton.getToggleState());
    EXPECT_TRUE (view.bypassButton.getToggleState());
    EXPECT_FALSE (childAs<juce::ToggleButton> (view.eqCard, 0).getToggleState());
}

// Bypass changes the look of the whole editor, so each toggle and each button state change must
// ask for exactly one whole-editor repaint.
TEST_F (EditorWindowTest, BypassSwitchRepaintsTheWholeEditor)
{
    editor.setVisible (true);
    RepaintRecorder repaints (editor);

    // Toggled through its parameter, in both directions.
    for (const auto value : { 1.0f, 0.0f })
    {
        repaints.reset();
        setParameter (processor.apvts, ParamIDs::bypass, value);
        EXPECT_EQ (view.bypassButton.getToggleState(), value > 0.5f);
        EXPECT_EQ (wholeRepaints (repaints), 1);
    }

    // Hover, press and release.
    for (const auto state : { juce::Button::buttonOver, juce::Button::buttonDown, juce::Button::buttonNormal })
    {
        repaints.reset();
        view.bypassButton.setState (state);
        EXPECT_EQ (wholeRepaints (repaints), 1) << state;
    }

    // Auto Gain repaints only its switch; the footer follows at the next tick.
    repaints.reset();
    // Hover and a parameter change on Auto Gain must stay inside the switch's own bounds; the
    // non-empty check keeps the loop from passing with nothing recorded.
    view.autoGainButton.setState (juce::Button::buttonOver);
    setParameter (processor.apvts, ParamIDs::autoGain, 0.0f);
    EXPECT_FALSE (view.autoGainButton.getToggleState());
    EXPECT_EQ (wholeRepaints (repaints), 0);
    EXPECT_FALSE (repaints.areas().empty());
    for (const auto& area : repaints.areas())
        EXPECT_TRUE (view.autoGainButton.getBounds().contains (area)) << area.toString();
}

// State is saved with bypass on and then bypass is turned off, so restoring changes bypass; GE
// rather than EQ allows more than one whole repaint.
TEST_F (EditorWindowTest, LoadedStateWithOtherBypassRepaintsTheWholeEditor)
{
    setParameter (processor.apvts, ParamIDs::bypass, 1.0f);
    juce::MemoryBlock bypassed;
    processor.getStateInformation (bypassed);
    setParameter (processor.apvts, ParamIDs::bypass, 0.0f);

    editor.setVisible (true);
    RepaintRecorder repaints (editor);
    processor.setStateInformation (bypassed.getData(), static_cast<int> (bypassed.getSize()));
    EXPECT_TRUE (view.bypassButton.getToggleState());
    EXPECT_GE (wholeRepaints (repaints), 1);
}

TEST (EditorWindow, CreatedByTheProcessorAndDeletedAtOnce)
{
    LarimoZxAudioProcessor processor;

    // createEditor hands ownership to the caller, and the editor must refer back to this same
    // processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (dynamic_cast<LarimoZxAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (&editor->processor, &processor);
    editor.reset();

    // As a host does it: the active editor, created, deleted, created again.
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> active (processor.createEditorIfNeeded());
        ASSERT_NE (active, nullptr);
        EXPECT_EQ (processor.getActiveEditor(), active.get());
        // editorBeingDeleted is called before destruction, as a host does, and must clear the
        // active editor; the loop shows that creating the editor again afterwards works.
        processor.editorBeingDeleted (active.get());
        active.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    // Deleted right after its first tick, with the engine prepared and running.
    prepare (processor, 48000.0);
    play (processor, 48000.0, 4096);
    auto ticked = std::make_unique<LarimoZxAudioProcessorEditor> (processor);
    ticked->timerCallback();
    ticked.reset();
}
