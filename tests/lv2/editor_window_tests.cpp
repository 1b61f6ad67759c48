// The editor through a real LV2 host: Debian's jalv.gtk3, on a JACK server
// of the test's own (jackd's dummy driver: no sound card, no other client),
// in the X server CTest starts. Its window must show, pixel for pixel, what
// the VST3 editor shows when a VST3 host opens it in this process; and so
// again after jalv has closed it and opened it once more.

#include "build_paths.h"
#include "child_process.h"
#include "editor_scene.h"
#include "lv2_fixture.h"
#include "run_loop_frame.h"
#include "vst3_host.h"
#include "bundle_under_test.h"
#include "file_bytes.h"
#include "temporary_folder.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using namespace Steinberg;
using editorscene::editorHeight;
using editorscene::editorWidth;
using Clock = std::chrono::steady_clock;
using Pixels = std::vector<unsigned long>;

// Only keeps a hung host from stalling the suite: every wait below ends as
// soon as what it waits for is there.
constexpr auto hangGuard = std::chrono::seconds (60);

struct DisplayCloser { void operator() (Display* d) const { XCloseDisplay (d); } };
int keepGoingOnXErrors (Display*, XErrorEvent*) { return 0; }

Pixels capture (Display* display, Window window)
{
    Pixels pixels;
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return pixels;

    XImage* image = XGetImage (display, window, 0, 0, editorWidth, editorHeight, AllPlanes, ZPixmap);

    if (image == nullptr)
        return pixels;

    for (int y = 0; y < editorHeight; ++y)
        for (int x = 0; x < editorWidth; ++x)
            pixels.push_back (XGetPixel (image, x, y) & 0xffffff);

    XDestroyImage (image);
    return pixels;
}

bool showsTheScene (const Pixels& pixels)
{
    if (pixels.size() != (size_t) (editorWidth * editorHeight))
        return false;

    for (const auto& probe : editorscene::probes)
        if (! editorscene::matches ((uint32_t) pixels[(size_t) (probe.y * editorWidth + probe.x)], probe, 0))
            return false;

    return true;
}

bool waitFor (const std::function<bool()>& done)
{
    for (const auto deadline = Clock::now() + hangGuard; Clock::now() < deadline;)
    {
        if (done())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return false;
}

// The VST3 editor as a VST3 host shows it: the view attached to a window of
// this process, its run loop served until the scene is painted.
class Vst3Frame : public vst3host::RunLoopFrame
{
public:
    Vst3Frame (Display* d, Window w) : display (d), window (w) {}

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;

        XResizeWindow (display, window, (unsigned) newSize->getWidth(), (unsigned) newSize->getHeight());
        XSync (display, False);
        return RunLoopFrame::resizeView (view, newSize);
    }

    Display* display;
    Window window;
};

Pixels vst3EditorPixels (Display* display)
{
    const auto screen = DefaultScreen (display);
    const auto window = XCreateSimpleWindow (display, RootWindow (display, screen), 600, 0, editorWidth, editorHeight, 0,
                                             BlackPixel (display, screen), BlackPixel (display, screen));
    XMapWindow (display, window);
    XSync (display, False);

    Pixels pixels;
    {
        vst3host::Module module (vst3host::bundleUnderTest());
        auto host = vst3host::makeHostObject<vst3host::HostApplication>();
        auto factory = module.createFactory();
        auto frame = vst3host::makeHostObject<Vst3Frame> (display, window);
        vst3host::PluginInstance plugin (*factory, *host);
        IPtr<IPlugView> view (plugin.controller->createView (Vst::ViewType::kEditor), false);
        EXPECT_NE (view, nullptr);

        if (view != nullptr)
        {
            EXPECT_EQ (view->setFrame (frame), kResultTrue);
            EXPECT_EQ (view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID), kResultTrue);

            for (const auto deadline = Clock::now() + hangGuard; Clock::now() < deadline;)
            {
                frame->serveOnce (Clock::now() + std::chrono::milliseconds (10));
                XSync (display, False);
                pixels = capture (display, window);

                if (showsTheScene (pixels))
                    break;
            }

            EXPECT_EQ (view->removed(), kResultTrue);
            view->setFrame (nullptr);
        }
    }

    XDestroyWindow (display, window);
    XSync (display, False);
    return pixels;
}

// A JACK server of this test's own, named after the process, for jalv alone.
class JackServer
{
public:
    JackServer() : name ("nimbrel-lv2-test-" + std::to_string (::getpid()))
    {
        environment = { { "JACK_DEFAULT_SERVER", name }, { "JACK_NO_START_SERVER", "1" } };
        testsupport::ChildOptions options;
        options.environment = environment;
        options.logPath = (logs / "jackd.log").string();
        pid = testsupport::startChild ({ "jackd", "--no-realtime", "--name", name, "-d", "dummy", "-r", "48000", "-p", "512" }, options);

        testsupport::ChildOptions probe;
        probe.environment = environment;
        probe.captureErrors = true;
        probe.timeLimitSeconds = 30;
        started = waitFor ([&] { return testsupport::runChild ({ "jack_lsp" }, probe).exitCode == 0; });
    }

    ~JackServer()
    {
        ::kill (pid, SIGTERM);
        testsupport::waitForChild (pid);
    }

    testsupport::TemporaryFolder logs { "nimbrel-lv2-jack" };
    std::string name;
    std::map<std::string, std::string> environment;
    pid_t pid = -1;
    bool started = false;
};

// jalv.gtk3 with the plug-in and its UI, as a user starts it: `jalv.gtk3 URI`,
// the bundle found through LV2_PATH.
class Jalv
{
public:
    explicit Jalv (const JackServer& jack)
    {
        testsupport::ChildOptions options;
        options.environment = jack.environment;
        options.environment["LV2_PATH"] = std::filesystem::path (lv2test::lv2BundleUnderTest()).parent_path().string();
        options.logPath = log = (jack.logs / "jalv.log").string();
        pid = testsupport::startChild ({ "jalv.gtk3", lv2host::pluginUri }, options);
    }

    // As a user closes it: jalv quits on SIGINT, closing the UI and the plug-in.
    ~Jalv()
    {
        ::kill (pid, SIGINT);
        const auto result = testsupport::waitForChild (pid);
        EXPECT_EQ (result.exitCode, 0) << "jalv.gtk3 did not end cleanly";
    }

    std::string log;
    pid_t pid = -1;
};

// The plug-in's own window inside jalv's: the one 540 x 370 window on screen
// below a top-level window of jalv's that is not ours.
Window findEditorWindow (Display* display, Window under, int depth = 0)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;

    if (XQueryTree (display, under, &root, &parent, &children, &count) == 0)
        return 0;

    Window found = 0;

    for (unsigned i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
        {
            Window child = 0;
            unsigned childCount = 0;
            Window* grandChildren = nullptr;
            XQueryTree (display, children[i], &root, &parent, &grandChildren, &childCount);

            if (grandChildren != nullptr)
                XFree (grandChildren);

            if (depth > 0 && childCount == 0 && attributes.width == editorWidth && attributes.height == editorHeight)
                found = children[i];
            else if ((child = findEditorWindow (display, children[i], depth + 1)) != 0)
                found = child;
        }
    }

    if (children != nullptr)
        XFree (children);

    return found;
}

TEST (Lv2EditorInJalv, ShowsTheVst3EditorsPixelsAndSoAgainOnceReopened)
{
    XSetErrorHandler (keepGoingOnXErrors);
    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));
    ASSERT_NE (display, nullptr) << "no X server: run through ctest, which starts one with xvfb-run";

    const auto expected = vst3EditorPixels (display.get());
    ASSERT_TRUE (showsTheScene (expected)) << "the VST3 editor never showed the scene";

    JackServer jack;
    ASSERT_TRUE (jack.started) << "jackd did not start";

    for (const auto* opening : { "first opening", "opened again" })
    {
        SCOPED_TRACE (opening);
        Jalv jalv (jack);
        Pixels shown;
        const auto same = waitFor ([&]
        {
            const auto window = findEditorWindow (display.get(), DefaultRootWindow (display.get()));
            shown = window != 0 ? capture (display.get(), window) : Pixels();
            return shown == expected;
        });

        size_t differing = 0;

        if (shown.size() == expected.size())
            for (size_t i = 0; i < shown.size(); ++i)
                differing += shown[i] != expected[i] ? 1u : 0u;

        EXPECT_TRUE (same) << (shown.empty() ? std::string ("no editor window appeared")
                                             : std::to_string (differing) + " pixels differ from the VST3 editor's")
                           << "; jalv said:\n" << testsupport::readFileText (jalv.log);
    }
}

} // namespace
