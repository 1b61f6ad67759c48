// The fonts the scene sets, as the renderer receives them: the title's, the
// subtitle's and the captions', in that order, all in JUCE's default typeface.

#include "editor_support.h"

#include <iterator>
#include <vector>

namespace
{

// A software renderer that keeps each font the painting switches to. JUCE's
// text drawing sets the current font again for every run of glyphs, so a
// font that repeats the one before it is no new font.
struct FontRecorder : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void setFont (const juce::Font& font) override
    {
        if (fonts.empty() || ! (fonts.back() == font))
            fonts.push_back (font);

        juce::LowLevelGraphicsSoftwareRenderer::setFont (font);
    }

    std::vector<juce::Font> fonts;
};

TEST (EditorFonts, TitleSubtitleAndCaptionsEachInTheirOwnDefaultTypefaceFont)
{
    struct Expected { const char* use; float height; bool bold; const char* styleName; };

    const Expected expected[] = {
        { "title",    29.0f, true,  "Bold" },
        { "subtitle", 15.0f, false, "Regular" },
        { "captions", 14.0f, false, "Regular" },
    };

    PluginWithEditor session;
    const juce::Image image (juce::Image::ARGB, 540, 370, true, juce::SoftwareImageType());
    FontRecorder context (image);
    {
        juce::Graphics g (context);
        session.editor->paint (g);
    }

    ASSERT_EQ (context.fonts.size(), std::size (expected));

    for (size_t i = 0; i < context.fonts.size(); ++i)
    {
        const auto& font = context.fonts[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.use);

        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        EXPECT_EQ (font.getTypefaceStyle(), e.styleName);
        EXPECT_EQ (font.getHeight(), e.height);
        EXPECT_EQ (font.isBold(), e.bold);
        EXPECT_FALSE (font.isItalic());
        EXPECT_FALSE (font.isUnderlined());

       #if JUCE_MAJOR_VERSION >= 8
        // Made from FontOptions, so with JUCE 8's portable metrics, which lay
        // text out alike on every platform; the Font (height, flags)
        // constructor that JUCE 8 keeps for old code gives the legacy ones.
        EXPECT_EQ (font.getMetricsKind(), juce::TypefaceMetricsKind::portable);
       #endif
    }
}

} // namespace
