// The editor in a real Win32 window, as a Windows host shows it: the view is
// attached to a host window, the host pumps messages while JUCE paints, and
// the window's pixels are read back from its device context.

#include "test_module.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>

using namespace nimbrel_host;

namespace
{

// The host's client area, the expected view size, the capture and the probe lookup share this
// size. The probe coordinates are pixels within it, so a change of the editor's size needs new
// probes too.
constexpr int editorWidth = 540, editorHeight = 370;

LRESULT CALLBACK hostWindowProcedure (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW (window, message, wParam, lParam);
}

HWND makeHostWindow()
{
    // The static initialiser registers the class on the first call only; a second registration of
    // the same name in this process would fail.
    static const ATOM windowClass = []
    {
        WNDCLASSW description {};
        description.lpfnWndProc = hostWindowProcedure;
        description.hInstance = GetModuleHandleW (nullptr);
        description.lpszClassName = L"NimbrelCheckHost";
        return RegisterClassW (&description);
    }();

    // The size wanted is that of the client area. AdjustWindowRect grows the rectangle outwards,
    // so left and top turn negative and the outer size has to be taken as differences.
    RECT frame { 0, 0, editorWidth, editorHeight };
    AdjustWindowRect (&frame, WS_OVERLAPPEDWINDOW, FALSE);
    auto window = CreateWindowExW (0, MAKEINTATOM (windowClass), L"Nimbrel", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                   40, 40, frame.right - frame.left, frame.bottom - frame.top,
                                   nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
    ShowWindow (window, SW_SHOWNORMAL);
    return window;
}

// Windows made on this thread get their posted and paint messages only while it pumps, so a plain
// Sleep in its place would leave the editor unpainted.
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
        // The queue is empty here; the short sleep keeps the wait from spinning.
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

    // CreateDIBSection points this at memory the bitmap owns, so the pixels are copied out before
    // the bitmap is deleted.
    void* bits = nullptr;
    auto windowContext = GetDC (window);
    auto memoryContext = CreateCompatibleDC (windowContext);
    auto bitmap = CreateDIBSection (windowContext, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto previous = SelectObject (memoryContext, bitmap);
    BitBlt (memoryContext, 0, 0, width, height, windowContext, 0, 0, SRCCOPY);
    // GDI may batch its calls; the flush completes the copy before the memory is read directly.
    GdiFlush();

    std::vector<uint32_t> pixels (static_cast<const uint32_t*> (bits),
                                  static_cast<const uint32_t*> (bits) + width * height);
    // BI_RGB defines no alpha in the fourth byte, so it is set to opaque.
    for (auto& pixel : pixels)
        pixel |= 0xff000000u;

    // A bitmap cannot be deleted while it is selected into a context, so the previous one goes
    // back first.
    SelectObject (memoryContext, previous);
    DeleteObject (bitmap);
    DeleteDC (memoryContext);
    ReleaseDC (window, windowContext);
    return pixels;
}

// Compares blue, green and red separately and ignores alpha. With tolerance 3, a red of 0x18
// passes against 0x15, while 0x19 differs by 4 and fails.
bool closeTo (uint32_t actual, uint32_t expected, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs (static_cast<int> ((actual >> shift) & 0xff) - static_cast<int> ((expected >> shift) & 0xff)) > tolerance)
            return false;
    return true;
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
    // The pixels follow both headers directly: 14 + 40 = 54 bytes, then 540 * 370 * 4 = 799200,
    // which makes a file of 799254 bytes for the editor.
    header.bfOffBits = sizeof (header) + sizeof (info);
    header.bfSize = header.bfOffBits + static_cast<DWORD> (pixels.size() * 4);

    // A file that cannot be opened is passed over, so the picture has no effect on the test's
    // result.
    if (auto* file = std::fopen (path, "wb"))
    {
        std::fwrite (&header, sizeof (header), 1, file);
        std::fwrite (&info, sizeof (info), 1, file);
        std::fwrite (pixels.data(), 4, pixels.size(), file);
        std::fclose (file);
    }
}

struct Probe
{
    const char* what;
    int x, y;
    uint32_t colour;
};

// Points well inside a figure of the scene, away from edges and strokes.
const Probe probes[] {
    { "background, left margin",                   8, 200, 0xff151426 },
    { "background left of the arch, in the grid", 166, 186, 0xff151426 },
    { "boss of the rose window",                 270, 163, 0xffffe6ba },
    { "rose wedge 0 (even)",                     277, 139, 0xfff6b656 },
    { "rose wedge 1 (odd)",                      288, 145, 0xffcb4a70 },
    { "rose wedge 11 (odd)",                     263, 139, 0xffcb4a70 },
    { "background, below the knobs",             270, 366, 0xff151426 },
};

} // namespace

TEST (Editor, OpensInAHostWindowAtItsSizeAndPaintsTheScene)
{
    auto factory = testFactory();
    Instance instance (*factory.get(), testHost());

    Ref<IPlugView> view (instance.controller->createView (Vst::ViewType::kEditor));
    ASSERT_TRUE (view);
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
    auto matches = [] (const std::vector<uint32_t>& pixels, const Probe& probe)
    {
        // Rows lie end to end from the top: the probe at (270, 163) reads element 163 * 540 + 270
        // = 88290.
        return closeTo (pixels[static_cast<size_t> (probe.y * editorWidth + probe.x)], probe.colour, 3);
    };

    std::vector<uint32_t> pixels;
    // Stops at the first capture that matches every probe, or after 50 rounds of 200 ms, about ten
    // seconds. The last capture stays in pixels for the checks below, which decide the result.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        pixels = capture (editorWindow, editorWidth, editorHeight);
        if (std::all_of (std::begin (probes), std::end (probes), [&] (const Probe& p) { return matches (pixels, p); }))
            break;
        pumpMessages (200);
    }

    // Written before the probes are checked, so a failing run leaves its picture too.
    if (const char* snapshot = std::getenv ("NIMBREL_EDITOR_SNAPSHOT"))
        writeBitmap (snapshot, pixels, editorWidth, editorHeight);

    for (const auto& probe : probes)
        EXPECT_TRUE (matches (pixels, probe))
            << probe.what << " at (" << probe.x << ", " << probe.y << "): 0x" << std::hex
            << pixels[static_cast<size_t> (probe.y * editorWidth + probe.x)] << ", expected 0x" << probe.colour;

    // Destroying the host window destroys its children as well, so the view is detached first.
    EXPECT_EQ (view->removed(), kResultOk);
    DestroyWindow (hostWindow);
    pumpMessages (100);
}
