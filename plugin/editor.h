/*
 * Builds the plug-in's window: four rotary knobs bound to the processor's parameters, under a
 * painted stained-glass arch. One index k ties everything together: paramSpecs[k] gives the id and
 * caption, knobs[k] the control, attachments[k] the binding and knobColumnX[k] the place. The
 * constructor styles and binds the knobs and sets the size last, which makes resized() place them.
 * From then on the attachments carry values both ways, while paint() draws only the fixed picture
 * and captions. The glass namespace holds the picture's colours, measurements and shape helpers,
 * all in pixels of the fixed window size.
 */
#pragma once

#include "parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace
{

// Left edges of the four knob columns; the painted captions stand in the same columns.
constexpr std::array<int, 4> knobColumnX { 19, 147, 275, 403 };

// The width follows from the columns: the last knob ends at 403 + 118 = 521, leaving the same 19
// pixels on the right as on the left.
constexpr int editorWidth = 540;
constexpr int editorHeight = 370;
constexpr int knobTop = 278;
constexpr int knobWidth = 118;
constexpr int knobHeight = 80;
constexpr int valueBoxWidth = 76;
constexpr int valueBoxHeight = 23;
// Captions end at 256 + 20 = 276, two pixels above the knobs, and start below the arch's sill at y
// = 243.
constexpr int captionTop = 256;
constexpr int captionHeight = 20;

namespace glass
{
    const juce::Colour background { 0xff151426 };
    const juce::Colour text { 0xffffe6ba };
    const juce::Colour archInterior { 0xff211b36 };
    const juce::Colour lozengeOutline { 0xff191426 };
    const juce::Colour roseDisc { 0xff21182b };
    const juce::Colour roseEven { 0xfff6b656 };
    const juce::Colour roseOdd { 0xffcb4a70 };
    const juce::Colour frame { 0xffba8755 };
    const juce::Colour knobArc { 0xffffcc78 };

    // Kept as raw ARGB words so that the table can be constexpr; paletteColour() turns an entry
    // into a Colour.
    constexpr std::array<juce::uint32, 8> palette {
        0xff682c85, 0xff1c599b, 0xff137d8d, 0xffa82e5d,
        0xffd27934, 0xff5539a0, 0xff266191, 0xff9d3a7c,
    };

    // A lozenge is lit from above: its top vertex shows the palette colour brightened by this.
    constexpr float topBrightening = 0.4f;

    // Rows and columns overshoot the arch on purpose: centres run from x = 166 to 374 in even rows
    // and from y = 86 to 236, so glass reaches past both jambs and the clip in paint() trims it.
    constexpr int lozengeRows = 7;
    constexpr int lozengeColumns = 9;
    constexpr float lozengeTopCentreY = 86.0f;
    constexpr float lozengeRowPitch = 25.0f;
    constexpr float lozengeLeftCentreX = 166.0f;
    constexpr float lozengeColumnPitch = 26.0f;
    // Wider than half the column pitch, so neighbours in a row overlap by 30 - 26 = 4 pixels.
    // Between rows small gaps remain, where archInterior shows through.
    constexpr float lozengeHalfWidth = 15.0f;
    constexpr float lozengeHalfHeight = 17.0f;

    constexpr float roseCentreX = 270.0f;
    constexpr float roseCentreY = 163.0f;
    constexpr float roseDiscRadius = 40.0f;
    constexpr float roseWedgeRadius = 36.0f;
    constexpr float bossRadius = 5.0f;
    // Count and angle belong together: 12 wedges of pi / 6 close the circle. The count must also
    // stay even, or the first and last wedge would share a colour.
    constexpr int roseWedges = 12;
    constexpr float roseWedgeAngle = 0.5235988f; // pi / 6 in single precision

    constexpr float thinStroke = 2.0f;
    constexpr float frameStroke = 3.0f;

    // Steps of 3 through eight colours never repeat between neighbours in a row; the ninth column
    // returns to the first one's colour. Row 2, column 3 gives (10 + 9) % 8 = 3, the fourth entry.
    // Row and column must not be negative, since the remainder is used as an index.
    inline juce::Colour paletteColour (int row, int column)
    {
        return juce::Colour (palette[(size_t) ((5 * row + 3 * column) % (int) palette.size())]);
    }

    // Odd rows shift right by half a pitch, so their lozenges sit between those of the row above:
    // row 1, column 0 is centred at (166 + 13, 86 + 25) = (179, 111).
    inline juce::Point<float> lozengeCentre (int row, int column)
    {
        const auto oddRowShift = (row % 2 == 1) ? lozengeColumnPitch * 0.5f : 0.0f;
        return { lozengeLeftCentreX + lozengeColumnPitch * (float) column + oddRowShift,
                 lozengeTopCentreY + lozengeRowPitch * (float) row };
    }

    inline juce::Font makeFont (float height, int styleFlags)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions (height, styleFlags));
       #else
        // JUCE 7 has no FontOptions; this constructor makes the same default-typeface font.
        return juce::Font (height, styleFlags);
       #endif
    }

    // A pointed arch on the axis x = 270: jambs at x = 186 and 354 from the sill
    // at y = 243 up to y = 161, then two quadratic curves meeting at the apex.
    inline juce::Path makeArch()
    {
        juce::Path arch;
        arch.startNewSubPath (186.0f, 243.0f);
        arch.lineTo (186.0f, 161.0f);
        // The control point lies straight above the jamb, so the curve leaves it without a kink;
        // the two curves reach (270, 78) at a slant, which makes the point.
        arch.quadraticTo (186.0f, 112.0f, 270.0f, 78.0f);
        arch.quadraticTo (354.0f, 112.0f, 354.0f, 161.0f);
        arch.lineTo (354.0f, 243.0f);
        arch.closeSubPath();
        return arch;
    }
} // namespace glass

class GlassEditor : public juce::AudioProcessorEditor
{
public:
    // Takes the processor as its base type: this header is read before the processor's class.
    GlassEditor (juce::AudioProcessor& editedProcessor, juce::AudioProcessorValueTreeState& state)
        : AudioProcessorEditor (editedProcessor)
    {
        for (size_t k = 0; k < knobs.size(); ++k)
        {
            auto& knob = knobs[k];
            knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, valueBoxWidth, valueBoxHeight);
            knob.setColour (juce::Slider::rotarySliderFillColourId, glass::knobArc);
            knob.setName (paramSpecs[k].name);
            addAndMakeVisible (knob);
            // The attachment takes the knob's range and current value from the parameter with this
            // id, then keeps the two in step.
            attachments[k] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, paramSpecs[k].id, knob);
        }

        // Last, so that the resized() it triggers finds the knobs in place.
        setSize (editorWidth, editorHeight);
    }

    ~GlassEditor() override = default;

    void paint (juce::Graphics& g) override
    {
        g.fillAll (glass::background);

        g.setColour (glass::text);
        g.setFont (glass::makeFont (29.0f, juce::Font::bold));
        g.drawText ("Nimbrel", 0, 12, getWidth(), 36, juce::Justification::centred, true);
        g.setFont (glass::makeFont (15.0f, juce::Font::plain));
        g.drawText ("Stereo chorus + perfect fifth", 0, 49, getWidth(), 20, juce::Justification::centred, true);

        const auto arch = glass::makeArch();

        // The clip holds the glass inside the arch. Without the matching restoreState() it would
        // also cut off the frame's outer half and the captions below.
        g.saveState();
        g.reduceClipRegion (arch, juce::AffineTransform());
        g.fillAll (glass::archInterior);
        paintLozenges (g);
        paintRose (g);
        g.restoreState();

        // Unclipped and centred on the arch edge, so it also covers the cut edges of the glass.
        g.setColour (glass::frame);
        g.strokePath (arch, juce::PathStrokeType (glass::frameStroke), juce::AffineTransform());

        g.setColour (glass::text);
        g.setFont (glass::makeFont (14.0f, juce::Font::plain));
        for (size_t k = 0; k < knobColumnX.size(); ++k)
            g.drawText (paramSpecs[k].name, knobColumnX[k], captionTop, knobWidth, captionHeight,
                        juce::Justification::centred, true);
    }

    void resized() override
    {
        for (size_t k = 0; k < knobs.size(); ++k)
            knobs[k].setBounds (knobColumnX[k], knobTop, knobWidth, knobHeight);
    }

private:
    static void paintLozenges (juce::Graphics& g)
    {
        using namespace glass;

        for (int row = 0; row < lozengeRows; ++row)
        {
            for (int column = 0; column < lozengeColumns; ++column)
            {
                const auto centre = lozengeCentre (row, column);
                const auto x = centre.x, y = centre.y;

                juce::Path rhombus;
                rhombus.startNewSubPath (x, y - lozengeHalfHeight);
                rhombus.lineTo (x + lozengeHalfWidth, y);
                rhombus.lineTo (x, y + lozengeHalfHeight);
                rhombus.lineTo (x - lozengeHalfWidth, y);
                rhombus.closeSubPath();

                const auto colour = paletteColour (row, column);
                g.setGradientFill (juce::ColourGradient (colour.brighter (topBrightening), x, y - lozengeHalfHeight,
                                                         colour, x, y + lozengeHalfHeight, false));
                g.fillPath (rhombus);

                // This replaces the gradient as the current fill, so it has to come after
                // fillPath().
                g.setColour (lozengeOutline);
                g.strokePath (rhombus, juce::PathStrokeType (thinStroke), juce::AffineTransform());
            }
        }
    }

    static void paintRose (juce::Graphics& g)
    {
        using namespace glass;

        g.setColour (roseDisc);
        g.fillEllipse (roseCentreX - roseDiscRadius, roseCentreY - roseDiscRadius, 2.0f * roseDiscRadius, 2.0f * roseDiscRadius);

        for (int i = 0; i < roseWedges; ++i)
        {
            juce::Path wedge;
            wedge.startNewSubPath (roseCentreX, roseCentreY);
            // Angles run clockwise from twelve o'clock. The final false continues the current
            // sub-path, so a straight line joins the centre to the arc's start and closing the
            // path makes a full wedge.
            wedge.addArc (roseCentreX - roseWedgeRadius, roseCentreY - roseWedgeRadius,
                          2.0f * roseWedgeRadius, 2.0f * roseWedgeRadius,
                          (float) i * roseWedgeAngle, (float) (i + 1) * roseWedgeAngle, false);
            wedge.closeSubPath();

            g.setColour (i % 2 == 0 ? roseEven : roseOdd);
            g.fillPath (wedge);
            g.setColour (roseDisc);
            g.strokePath (wedge, juce::PathStrokeType (thinStroke), juce::AffineTransform());
        }

        // Drawn last, so the boss covers the point where the wedge tips and their outlines meet.
        g.setColour (text);
        g.fillEllipse (roseCentreX - bossRadius, roseCentreY - bossRadius, 2.0f * bossRadius, 2.0f * bossRadius);
    }

    // Held in place, not in a growing container, because each attachment keeps a reference to its
    // knob and the knob must not move.
    std::array<juce::Slider, 4> knobs;
    // Declared after the knobs, so destroyed before them: an attachment still uses its knob as it goes.
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 4> attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassEditor)
};

} // namespace
