// The module starts no process inside its host, ever: not as it is loaded,
// nor as its first editor opens in a real X11 window (where JUCE ran
// /usr/bin/gsettings to learn the desktop's theme and scale), nor as that
// editor and the next close. Every way of starting one through the C library
// is refused and counted by process_start_shim.c, from the start of this
// process, which opens its first editor here. Needs an X server; CTest starts
// one.

#include "bundle_under_test.h"
#include "process_start_shim.h"
#include "run_loop_frame.h"
#include "vst3_host.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <memory>

namespace
{

using namespace Steinberg;

constexpr int width = 540, height = 370;

int keepGoingOnXErrors (Display*, XErrorEvent*) { return 0; }

struct DisplayCloser { void operator() (Display* d) const { XCloseDisplay (d); } };

// The host window shows something other than its black background: the editor has painted.
bool showsAPaintedEditor (Display* display, Window window)
{
    XImage* image = XGetImage (display, window, 0, 0, width, height, AllPlanes, ZPixmap);

    if (image == nullptr)
        return false;

    bool painted = false;

    for (int y = 0; y < height && ! painted; y += 7)
        for (int x = 0; x < width && ! painted; x += 7)
            painted = (XGetPixel (image, x, y) & 0xffffff) != 0;

    XDestroyImage (image);
    return painted;
}

TEST (EditorProcesses, LoadingTheModuleAndOpeningAndClosingItsEditorStartNoProcess)
{
    XSetErrorHandler (keepGoingOnXErrors);
    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));
    ASSERT_NE (display, nullptr) << "no X server: run through ctest, which starts one with xvfb-run";

    {
        vst3host::Module module (vst3host::bundleUnderTest());
        auto factory = module.createFactory();
        auto host = vst3host::makeHostObject<vst3host::HostApplication>();
        auto frame = vst3host::makeHostObject<vst3host::RunLoopFrame>();
        vst3host::PluginInstance plugin (*factory, *host);

        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE ("editor " + std::to_string (round + 1));
            const auto window = XCreateSimpleWindow (display.get(), DefaultRootWindow (display.get()), 0, 0, width, height, 0, 0, 0);
            XMapWindow (display.get(), window);
            XSync (display.get(), False);

            IPtr<IPlugView> view (plugin.controller->createView (Vst::ViewType::kEditor), false);
            ASSERT_NE (view, nullptr);
            ASSERT_EQ (view->setFrame (frame), kResultTrue);
            ASSERT_EQ (view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID), kResultTrue);

            // Only a bound for a hang: the editor paints at once.
            const auto limit = vst3host::RunLoopFrame::Clock::now() + std::chrono::seconds (20);
            bool painted = false;

            while (! painted && vst3host::RunLoopFrame::Clock::now() < limit)
            {
                frame->serveOnce (vst3host::RunLoopFrame::Clock::now() + std::chrono::milliseconds (10));
                XSync (display.get(), False);
                painted = showsAPaintedEditor (display.get(), window);
            }

            EXPECT_TRUE (painted) << "the editor never painted, so its opening shows nothing";
            EXPECT_EQ (view->removed(), kResultTrue);
            view->setFrame (nullptr);
            view = nullptr;

            XDestroyWindow (display.get(), window);
            XSync (display.get(), False);
        }
    }

    EXPECT_EQ (processStartShimRefusedStarts(), 0) << "the module tried to start a process, first with "
                                                   << processStartShimFirstCall();
}

} // namespace
