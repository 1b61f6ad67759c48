// The flag operators of DWRITE_GLYPH_IMAGE_FORMATS, which the Windows SDK's
// dcommon.h defines (DEFINE_ENUM_FLAG_OPERATORS, constexpr there) and
// mingw-w64 12's does not: JUCE 8's Direct2D text code combines the formats
// with | in a constant expression, so mingw-w64's own, non-constexpr macro
// will not do. Found ahead of the system's dcommon.h (windows/windows.cmake
// puts this folder first on the include path), which it includes first. It
// can go when mingw-w64 defines them.
#pragma once
#include_next <dcommon.h>

#if defined (__cplusplus) && __MINGW64_VERSION_MAJOR <= 12
constexpr DWRITE_GLYPH_IMAGE_FORMATS operator| (DWRITE_GLYPH_IMAGE_FORMATS a, DWRITE_GLYPH_IMAGE_FORMATS b)
{
    return DWRITE_GLYPH_IMAGE_FORMATS ((unsigned) a | (unsigned) b);
}
constexpr DWRITE_GLYPH_IMAGE_FORMATS operator& (DWRITE_GLYPH_IMAGE_FORMATS a, DWRITE_GLYPH_IMAGE_FORMATS b)
{
    return DWRITE_GLYPH_IMAGE_FORMATS ((unsigned) a & (unsigned) b);
}
constexpr DWRITE_GLYPH_IMAGE_FORMATS operator^ (DWRITE_GLYPH_IMAGE_FORMATS a, DWRITE_GLYPH_IMAGE_FORMATS b)
{
    return DWRITE_GLYPH_IMAGE_FORMATS ((unsigned) a ^ (unsigned) b);
}
constexpr DWRITE_GLYPH_IMAGE_FORMATS operator~ (DWRITE_GLYPH_IMAGE_FORMATS a)
{
    return DWRITE_GLYPH_IMAGE_FORMATS (~(unsigned) a);
}
inline DWRITE_GLYPH_IMAGE_FORMATS& operator|= (DWRITE_GLYPH_IMAGE_FORMATS& a, DWRITE_GLYPH_IMAGE_FORMATS b) { return a = a | b; }
inline DWRITE_GLYPH_IMAGE_FORMATS& operator&= (DWRITE_GLYPH_IMAGE_FORMATS& a, DWRITE_GLYPH_IMAGE_FORMATS b) { return a = a & b; }
inline DWRITE_GLYPH_IMAGE_FORMATS& operator^= (DWRITE_GLYPH_IMAGE_FORMATS& a, DWRITE_GLYPH_IMAGE_FORMATS b) { return a = a ^ b; }
#elif defined (__cplusplus)
 #error "mingw-w64 is newer than 12: check whether windows/mingw-compat/dcommon.h is still needed"
#endif
