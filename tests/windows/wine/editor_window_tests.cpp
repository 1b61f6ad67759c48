// The editor in a real Win32 window, as a Windows host shows it: the view is
// attached to a host window, the host pumps messages while JUCE paints, and
// the window's pixels are read back from its device context. Under Wine,
// JUCE 8 paints with its software renderer (Wine cannot make the swap chain
// Direct2D presents through), and closing the view must not hang.

#include "editor_scene.h"
#include "host_fixture.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{

using namespace hosttest;
using editorscene::editorWidth;
using editorscene::editorHeight;

LRESULT CALLBACK hostWindowProcedure (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW (window, message, wParam, lParam);
}

HWND makeHostWindow()
{
    static const ATOM windowClass = []
    {
        WNDCLASSW description {};
        description.lpfnWndProc = hostWindowProcedure;
        description.hInstance = GetModuleHandleW (nullptr);
        description.lpszClassName = L"NimbrelCheckHost";
        return RegisterClassW (&description);
    }();

    RECT frame { 0, 0, editorWidth, editorHeight };
    AdjustWindowRect (&frame, WS_OVERLAPPEDWINDOW, FALSE);
    auto window = CreateWindowExW (0, MAKEINTATOM (windowClass), L"Nimbrel", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                   40, 40, frame.right - frame.left, frame.bottom - frame.top,
                                   nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
    ShowWindow (window, SW_SHOWNORMAL);
    return window;
}

void pumpMessages (DWORD milliseconds)
{
    const auto end = GetTickCount() + milliseconds;

    while (GetTickCount() < end)
    {
        MSG message;
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }
        Sleep (10);
    }
}

// The window's current pixels as 0xAARRGGBB values, row by row.
std::vector<uint32_t> capture (HWND window, int width, int height)
{
    BITMAPINFO format {};
    format.bmiHeader.biSize = sizeof (format.bmiHeader);
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height; // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    auto windowContext = GetDC (window);
    auto memoryContext = CreateCompatibleDC (windowContext);
    auto bitmap = CreateDIBSection (windowContext, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto previous = SelectObject (memoryContext, bitmap);
    BitBlt (memoryContext, 0, 0, width, height, windowContext, 0, 0, SRCCOPY);
    GdiFlush();

    std::vector<uint32_t> pixels (static_cast<const uint32_t*> (bits),
                                  static_cast<const uint32_t*> (bits) + width * height);
    for (auto& pixel : pixels)
        pixel |= 0xff000000u;

    SelectObject (memoryContext, previous);
    DeleteObject (bitmap);
    DeleteDC (memoryContext);
    ReleaseDC (window, windowContext);
    return pixels;
}

// For a person to look at: the captured window as a 32-bit BMP file.
void writeBitmap (const char* path, const std::vector<uint32_t>& pixels, int width, int height)
{
    BITMAPINFOHEADER info {};
    info.biSize = sizeof (info);
    info.biWidth = width;
    info.biHeight = -height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;

    BITMAPFILEHEADER header {};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof (header) + sizeof (info);
    header.bfSize = header.bfOffBits + static_cast<DWORD> (pixels.size() * 4);

    if (auto* file = std::fopen (path, "wb"))
    {
        std::fwrite (&header, sizeof (header), 1, file);
        std::fwrite (&info, sizeof (info), 1, file);
        std::fwrite (pixels.data(), 4, pixels.size(), file);
        std::fclose (file);
    }
}

// Where the editor's text stands: the title, the line below it, and each
// knob's name above it and value below it (columns 128 pixels apart). Text is
// light on the dark background, so a region with no light pixels in it means
// the text was not drawn, as when no font could be found for it.
struct TextRegion { const char* what; int left, top, right, bottom; };
constexpr int knobColumn (int index) { return 78 + 128 * index; }
constexpr TextRegion textRegions[] {
    { "title",           215, 12, 325, 46 },
    { "subtitle",        165, 50, 375, 68 },
    { "rate name",       knobColumn (0) - 32, 258, knobColumn (0) + 32, 274 },
    { "depth name",      knobColumn (1) - 32, 258, knobColumn (1) + 32, 274 },
    { "harmony name",    knobColumn (2) - 32, 258, knobColumn (2) + 32, 274 },
    { "mix name",        knobColumn (3) - 32, 258, knobColumn (3) + 32, 274 },
    { "rate value",      knobColumn (0) - 28, 340, knobColumn (0) + 28, 353 },
    { "depth value",     knobColumn (1) - 28, 340, knobColumn (1) + 28, 353 },
    { "harmony value",   knobColumn (2) - 28, 340, knobColumn (2) + 28, 353 },
    { "mix value",       knobColumn (3) - 28, 340, knobColumn (3) + 28, 353 },
};
// A few glyphs light up some hundreds of pixels in each region.
constexpr int minimumTextPixels = 30;

int lightPixelsIn (const std::vector<uint32_t>& pixels, const TextRegion& region)
{
    int count = 0;
    for (int y = region.top; y < region.bottom; ++y)
        for (int x = region.left; x < region.right; ++x)
        {
            const auto argb = pixels[static_cast<size_t> (y * editorWidth + x)];
            if (((argb >> 16) & 0xff) + ((argb >> 8) & 0xff) + (argb & 0xff) > 3 * 0x80)
                ++count;
        }
    return count;
}

// Windows' GDI hands back the pixels of JUCE's software renderer through a
// device context that may round a channel by a step or two.
constexpr int colourTolerance = 3;

} // namespace

TEST (EditorInAWin32Window, OpensInAHostWindowAtItsSizeAndPaintsTheScene)
{
    auto factory = moduleUnderTest().createFactory();
    auto host = vst3host::makeHostObject<vst3host::HostApplication>();
    vst3host::PluginInstance instance (*factory, *host);

    IPtr<IPlugView> view (instance.controller->createView (Vst::ViewType::kEditor), false);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeHWND), kResultTrue);
    EXPECT_NE (view->canResize(), kResultTrue);

    ViewRect size {};
    ASSERT_EQ (view->getSize (&size), kResultOk);
    EXPECT_EQ (size.getWidth(), editorWidth);
    EXPECT_EQ (size.getHeight(), editorHeight);

    auto hostWindow = makeHostWindow();
    ASSERT_NE (hostWindow, nullptr);
    ASSERT_EQ (view->attached (hostWindow, kPlatformTypeHWND), kResultOk);
    pumpMessages (200);

    auto editorWindow = GetWindow (hostWindow, GW_CHILD);
    ASSERT_NE (editorWindow, nullptr) << "the view made no child window";

    RECT client {};
    GetClientRect (editorWindow, &client);
    EXPECT_EQ (client.right - client.left, editorWidth);
    EXPECT_EQ (client.bottom - client.top, editorHeight);

    // JUCE paints when Windows asks it to; the host keeps pumping messages
    // until the scene is there, or gives up after a generous while.
    const auto shows = [] (const std::vector<uint32_t>& pixels, const editorscene::Probe& probe)
    {
        const auto argb = pixels[static_cast<size_t> (probe.y * editorWidth + probe.x)];
        return editorscene::matches (argb & 0xffffffu, probe, colourTolerance);
    };

    std::vector<uint32_t> pixels;
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        pixels = capture (editorWindow, editorWidth, editorHeight);
        if (std::all_of (std::begin (editorscene::probes), std::end (editorscene::probes),
                         [&] (const auto& probe) { return shows (pixels, probe); }))
            break;
        pumpMessages (200);
    }

    if (const char* snapshot = std::getenv ("NIMBREL_EDITOR_SNAPSHOT"))
        writeBitmap (snapshot, pixels, editorWidth, editorHeight);

    for (const auto& probe : editorscene::probes)
        EXPECT_TRUE (shows (pixels, probe))
            << probe.what << " at (" << probe.x << ", " << probe.y << "): 0x" << std::hex
            << pixels[static_cast<size_t> (probe.y * editorWidth + probe.x)] << ", expected 0x" << probe.rgb;

    for (const auto& region : textRegions)
        EXPECT_GE (lightPixelsIn (pixels, region), minimumTextPixels) << "no text drawn: " << region.what;

    EXPECT_EQ (view->removed(), kResultOk);
    DestroyWindow (hostWindow);
    pumpMessages (100);
}
