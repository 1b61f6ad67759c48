// The editor in a real Win32 window, as a Windows host shows it: the view is
// attached to a host window, the host pumps messages while JUCE paints, and
// the window's pixels are read back from its device context.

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

// Windows' GDI hands back the pixels of JUCE's software renderer through a
// device context that may round a channel by a step or two.
constexpr int colourTolerance = 3;

} // namespace

TEST (EditorInAWin32Window, OpensInAHostWindowAtItsSizeAndPaintsTheScene)
{
    auto factory = nimbrelModule().createFactory();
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

    EXPECT_EQ (view->removed(), kResultOk);
    DestroyWindow (hostWindow);
    pumpMessages (100);
}
