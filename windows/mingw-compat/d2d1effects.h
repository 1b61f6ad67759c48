// The Saturation effect's property, which JUCE 8's Direct2D images set and
// mingw-w64 12's d2d1effects.h lacks, with the value of the Windows SDK's
// d2d1effects.h. Found ahead of the system's d2d1effects.h (windows/windows.cmake
// puts this folder first on the include path), which it includes first. It can
// go when mingw-w64 declares it.
#pragma once
#include_next <d2d1effects.h>

#if __MINGW64_VERSION_MAJOR <= 12
typedef enum D2D1_SATURATION_PROP
{
    D2D1_SATURATION_PROP_SATURATION  = 0,
    D2D1_SATURATION_PROP_FORCE_DWORD = 0xffffffff
} D2D1_SATURATION_PROP;
#else
 #error "mingw-w64 is newer than 12: check whether windows/mingw-compat/d2d1effects.h is still needed"
#endif
