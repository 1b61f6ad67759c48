// The painted scene, checked pixel by pixel at points well inside its shapes.

#include "editor_support.h"

#include <cmath>
#include <cstdlib>

namespace
{

// Colours are packed as alpha, red, green, blue, and the probes compare all 32 bits, so the
// leading ff also demands a fully opaque pixel.
constexpr juce::uint32 backgroundArgb = 0xff151426;
constexpr juce::uint32 textArgb = 0xffffe6ba;
constexpr juce::uint32 archInteriorArgb = 0xff211b36;
constexpr juce::uint32 roseRingArgb = 0xff21182b;
constexpr juce::uint32 roseEvenArgb = 0xfff6b656;
constexpr juce::uint32 roseOddArgb = 0xffcb4a70;
constexpr juce::uint32 frameArgb = 0xffba8755;

// Takes the worst single channel instead of a sum, so a tolerance bounds each channel separately.
// The 8-bit channels are promoted to int before subtracting, which lets a difference go negative
// for std::abs. For textArgb against backgroundArgb the result is 234, from red (255 - 21).
int largestChannelDifference (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()),
                       std::abs (a.getAlpha() - b.getAlpha()));
}

// The editor is painted once for the whole suite and the tests only read the resulting image. A
// test that drew into it or changed the session would affect the tests that run after it.
class EditorScene : public ::testing::Test
{
protected:
    // The session has to exist first, because the image is painted from its editor.
    static void SetUpTestSuite()
    {
        session = std::make_unique<PluginWithEditor>();
        image = paintComponentImage (*session->editor);
    }

    // Both members are static and would otherwise last until the process exits. The image is let
    // go while the session that produced it still exists.
    static void TearDownTestSuite()
    {
        image = {};
        session.reset();
    }

    static inline std::unique_ptr<PluginWithEditor> session;
    static inline juce::Image image;
};

TEST_F (EditorScene, SolidColoursStandWhereTheSceneDrawsThem)
{
    // Coordinates are image pixels counted from 0, so 539 and 369 are the last column and row of a
    // 540 by 370 scene.
    struct Probe { const char* what; int x, y; juce::uint32 argb; };

    // Some points sit where a mistake would show. (166, 186) is the grid centre of row 4, column
    // 0, where a lozenge would appear if the arch did not clip it. (322, 205) lies just under the
    // tip, at y = 203, of the lozenge centred on (322, 186). Jambs and sill are probed on two
    // adjacent pixels, so a line that is too thin or shifted by one fails.
    const Probe probes[] = {
        { "top-left corner",                    0,   0,   backgroundArgb },
        { "top-right corner",                   539, 0,   backgroundArgb },
        { "bottom-left corner",                 0,   369, backgroundArgb },
        { "bottom-right corner",                539, 369, backgroundArgb },
        { "lozenge grid outside the arch",      166, 186, backgroundArgb },
        { "left of the title",                  60,  30,  backgroundArgb },
        { "left of the arch",                   100, 150, backgroundArgb },
        { "right of the arch",                  440, 150, backgroundArgb },
        { "between sill and captions",          270, 250, backgroundArgb },
        { "left margin beside the knobs",       10,  320, backgroundArgb },
        { "gap between the first two knobs",    142, 320, backgroundArgb },
        { "right margin beside the knobs",      530, 320, backgroundArgb },
        { "below the knobs",                    270, 365, backgroundArgb },
        { "arch interior between lozenges",     322, 205, archInteriorArgb },
        { "rose wedge 0, 12 to 1 o'clock",      276, 142, roseEvenArgb },
        { "rose wedge 1, 1 to 2 o'clock",       285, 148, roseOddArgb },
        { "rose wedge 2, 2 to 3 o'clock",       291, 157, roseEvenArgb },
        { "rose wedge 11, 11 to 12 o'clock",    264, 142, roseOddArgb },
        { "rose ring, right",                   308, 163, roseRingArgb },
        { "rose ring, left",                    231, 163, roseRingArgb },
        { "rose ring, bottom",                  270, 201, roseRingArgb },
        { "rose ring, top",                     270, 124, roseRingArgb },
        { "boss",                               270, 163, textArgb },
        { "boss, off centre",                   267, 161, textArgb },
        { "left jamb, outer half",              185, 200, frameArgb },
        { "left jamb, inner half",              186, 200, frameArgb },
        { "right jamb, inner half",             353, 200, frameArgb },
        { "right jamb, outer half",             354, 200, frameArgb },
        { "sill, inner half",                   270, 242, frameArgb },
        { "sill, outer half",                   270, 243, frameArgb },
    };

    // EXPECT does not stop the loop, so one run reports every probe that is off.
    for (const auto& probe : probes)
        EXPECT_EQ (hex (argbAt (image, probe.x, probe.y)), hex (probe.argb))
            << probe.what << " at (" << probe.x << ", " << probe.y << ")";
}

TEST_F (EditorScene, LozengesShadeFromTheirBrightenedPaletteColourDownToIt)
{
    // Sample rows above and below the centre, clear of the outline, the arch and the sill.
    struct Lozenge { int row, column; juce::uint32 paletteArgb; int above, below; };

    // Centres at (166 + 26c (+13 on odd rows), 86 + 25r); colour index (5r + 3c) mod 8.
    const Lozenge lozenges[] = {
        { 5, 5, 0xff682c85, -8, 8 },    // index 0, centre (309, 211)
        { 6, 3, 0xff9d3a7c, -8, 4 },    // index 7, centre (244, 236), cut by the sill below
        { 3, 1, 0xff137d8d, -8, 8 },    // index 2, centre (205, 161)
        { 4, 6, 0xff266191, -8, 8 },    // index 6, centre (322, 186)
        { 0, 4, 0xffd27934, 4, 10 },    // index 4, centre (270, 86), cut by the apex above
    };

    for (const auto& lozenge : lozenges)
    {
        // Odd rows shift right by half a column: row 3, column 1 gives 166 + 26 + 13 = 205.
        const auto centreX = 166 + 26 * lozenge.column + (lozenge.row % 2 == 1 ? 13 : 0);
        const auto centreY = 86 + 25 * lozenge.row;
        // A lozenge reaches 17 pixels above and below its centre, so its gradient runs over 34
        // pixels from here.
        const auto topY = (float) centreY - 17.0f;

        const juce::Colour bottom (lozenge.paletteArgb);
        // brighter() moves each channel part of the way to 255: red 104 of the first lozenge
        // becomes roughly 147.
        const auto top = bottom.brighter (0.4f);

        // Points off the axis too, 8.5 pixels either side and clear of the neighbours' outlines:
        // a linear gradient is the same across each row, a radial one is not.
        const juce::Point<int> offsets[] = { { 0, lozenge.above }, { 0, 0 }, { 0, lozenge.below }, { -9, 0 }, { 8, 0 } };

        for (const auto offset : offsets)
        {
            // Offsets -9 and 8 are symmetric, since a pixel's middle lies half a pixel right of
            // its coordinate: -8.5 and +8.5.
            const auto x = centreX + offset.x;
            const auto y = centreY + offset.y;
            // The half pixel samples the row at its middle. At the centre row this gives 17.5 /
            // 34, about 0.51; offsets from -8 to 10 keep it between 0.27 and 0.81, well inside the
            // gradient.
            const auto proportion = ((float) y + 0.5f - topY) / 34.0f;
            const auto expected = top.interpolatedWith (bottom, proportion);
            const auto actual = image.getPixelAt (x, y);

            // Two levels cover the renderer's gradient lookup table; neighbouring
            // palette entries and an unbrightened top differ by far more.
            EXPECT_LE (largestChannelDifference (actual, expected), 2)
                << "row " << lozenge.row << ", column " << lozenge.column << " at (" << x << ", " << y << "): "
                << hex (actual.getARGB()) << ", expected " << hex (expected.getARGB());
        }
    }
}

// Finds the bounding box of the text-coloured pixels in each area and compares its centre with the
// area's centre.
TEST_F (EditorScene, TextIsCentredInEachTitleAndCaptionBox)
{
    struct TextBox { const char* text; juce::Rectangle<int> box; };

    // Caption boxes repeat every 128 pixels, 118 wide with gaps of 10, leaving 19 pixels free at
    // both sides of the scene.
    const TextBox boxes[] = {
        { "Nimbrel",                        { 0, 12, 540, 36 } },
        { "Stereo chorus + perfect fifth",  { 0, 49, 540, 20 } },
        { "Rate (Hz)",                      { 19, 256, 118, 20 } },
        { "Depth (%)",                      { 147, 256, 118, 20 } },
        { "Fifth (%)",                      { 275, 256, 118, 20 } },
        { "Mix (%)",                        { 403, 256, 118, 20 } },
    };

    const juce::Colour textColour (textArgb);

    for (const auto& textBox : boxes)
    {
        SCOPED_TRACE (textBox.text);

        // Glyph edges are anti-aliased: count the pixels that are at least nearly text-coloured.
        juce::Rectangle<int> inked;
        bool anyInk = false;

        // getBottom() and getRight() are exclusive: the title scan covers rows 12 to 47.
        for (int y = textBox.box.getY(); y < textBox.box.getBottom(); ++y)
            for (int x = textBox.box.getX(); x < textBox.box.getRight(); ++x)
                if (largestChannelDifference (image.getPixelAt (x, y), textColour) <= 24)
                {
                    const juce::Rectangle<int> pixel (x, y, 1, 1);
                    // The first hit starts the bounding box and each later one stretches it just
                    // enough to include that pixel.
                    inked = anyInk ? inked.getUnion (pixel) : pixel;
                    anyInk = true;
                }

        // Without ink there is no centre to measure, so the test ends here and the remaining boxes
        // are not examined.
        ASSERT_TRUE (anyInk);

        // Side bearings differ a little from glyph to glyph, hence the slack of 2 pixels.
        EXPECT_NEAR (inked.getCentreX(), textBox.box.getCentreX(), 2);
        EXPECT_NEAR (inked.getCentreY(), textBox.box.getCentreY(), 2);
        // Guards against a small centred speck passing as text: the title's ink must be wider than
        // 36 pixels, a caption's wider than 20.
        EXPECT_GT (inked.getWidth(), textBox.box.getHeight()) << "a line of text is wider than it is tall";
    }
}

} // namespace
