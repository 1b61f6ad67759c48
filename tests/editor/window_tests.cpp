// The editor in a real X11 window, opened the way a Linux VST3 host opens it:
// IPlugView attached to a host window, with the host's IRunLoop driving the
// plug-in's file descriptors and timers. Needs an X server; CTest starts one.

#include "bundle_under_test.h"
#include "editor_scene.h"
#include "process_threads.h"
#include "run_loop_frame.h"
#include "vst3_host.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using namespace Steinberg;
using editorscene::editorWidth;
using editorscene::editorHeight;

// The host's frame for the view, around its X11 window: a resize request
// resizes the window, and the run loop is served in turns of at most 10 ms
// with the X connection synced after each, until the test sees what it waits for.
class HostFrame : public vst3host::RunLoopFrame
{
public:
    HostFrame (Display* displayIn, Window windowIn) : display (displayIn), window (windowIn) {}

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;

        XResizeWindow (display, window, (unsigned) newSize->getWidth(), (unsigned) newSize->getHeight());
        XSync (display, False);
        return RunLoopFrame::resizeView (view, newSize);
    }

    // Runs the host's event loop until done() or the time is up; true if done() came true.
    bool runUntil (const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;

        while (Clock::now() < deadline)
        {
            serveOnce (Clock::now() + std::chrono::milliseconds (10));
            XSync (display, False);

            if (done())
                return true;
        }

        return false;
    }

    void runFor (std::chrono::milliseconds time) { runUntil ([] { return false; }, time); }

private:
    Display* display;
    Window window;
};

struct DisplayCloser { void operator() (Display* d) const { XCloseDisplay (d); } };

// Xlib's own handler ends the process on any protocol error. Hosts replace it,
// and must: under a bare X server without a window manager, JUCE 7 reads and
// sets window-manager properties through atoms the server does not have
// (BadAtom on GetProperty and ChangeProperty): harmless to the window, fatal to
// the default handler.
int keepGoingOnXErrors (Display*, XErrorEvent*) { return 0; }

class EditorRealWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        XSetErrorHandler (keepGoingOnXErrors);
        module = std::make_unique<vst3host::Module> (vst3host::bundleUnderTest());
    }

    static void TearDownTestSuite() { module.reset(); }

    void SetUp() override
    {
        display.reset (XOpenDisplay (nullptr));
        ASSERT_NE (display, nullptr) << "no X server: run through ctest, which starts one with xvfb-run";

        const auto screen = DefaultScreen (display.get());
        window = XCreateSimpleWindow (display.get(), RootWindow (display.get(), screen), 0, 0, editorWidth, editorHeight, 0,
                                      BlackPixel (display.get(), screen), BlackPixel (display.get(), screen));
        XMapWindow (display.get(), window);
        XSync (display.get(), False);

        frame = vst3host::makeHostObject<HostFrame> (display.get(), window);
        factory = module->createFactory();
        plugin = std::make_unique<vst3host::PluginInstance> (*factory, *host);
    }

    void TearDown() override
    {
        plugin.reset();
        factory = nullptr;
        frame = nullptr;

        if (display != nullptr)
            XDestroyWindow (display.get(), window);

        display.reset();
    }

    IPtr<IPlugView> openView()
    {
        IPtr<IPlugView> view (plugin->controller->createView (Vst::ViewType::kEditor), false);

        if (view != nullptr)
        {
            EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
            EXPECT_EQ (view->setFrame (frame), kResultTrue);
            EXPECT_EQ (view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID), kResultTrue);
        }

        return view;
    }

    void closeView (IPtr<IPlugView>& view)
    {
        EXPECT_EQ (view->removed(), kResultTrue);
        view->setFrame (nullptr);
        view = nullptr;
    }

    // What is on screen in the host window, as 0xRRGGBB values.
    std::vector<unsigned long> captureWindow()
    {
        std::vector<unsigned long> pixels;
        XImage* image = XGetImage (display.get(), window, 0, 0, editorWidth, editorHeight, AllPlanes, ZPixmap);

        if (image == nullptr)
            return pixels;

        for (int y = 0; y < editorHeight; ++y)
            for (int x = 0; x < editorWidth; ++x)
                pixels.push_back (XGetPixel (image, x, y) & 0xffffff);

        XDestroyImage (image);
        return pixels;
    }

    static unsigned long at (const std::vector<unsigned long>& pixels, int x, int y)
    {
        return pixels[(size_t) (y * editorWidth + x)];
    }

    // The X server shows the scene exactly as JUCE's software renderer paints it.
    static bool showsTheScene (const std::vector<unsigned long>& pixels, std::string* mismatch = nullptr)
    {
        if (pixels.size() != (size_t) (editorWidth * editorHeight))
            return false;

        for (const auto& probe : editorscene::probes)
        {
            if (! editorscene::matches ((uint32_t) at (pixels, probe.x, probe.y), probe, 0))
            {
                if (mismatch != nullptr)
                    *mismatch = std::string (probe.what) + " is " + std::to_string (at (pixels, probe.x, probe.y));
                return false;
            }
        }

        return true;
    }

    static inline std::unique_ptr<vst3host::Module> module;
    std::unique_ptr<Display, DisplayCloser> display;
    Window window = 0;
    IPtr<vst3host::HostApplication> host = vst3host::makeHostObject<vst3host::HostApplication>();
    IPtr<HostFrame> frame;
    IPtr<IPluginFactory> factory;
    std::unique_ptr<vst3host::PluginInstance> plugin;
};

TEST_F (EditorRealWindow, TheViewIsAFixed540By370Window)
{
    auto view = openView();
    ASSERT_NE (view, nullptr);

    ViewRect size;
    ASSERT_EQ (view->getSize (&size), kResultTrue);
    EXPECT_EQ (size.getWidth(), editorWidth);
    EXPECT_EQ (size.getHeight(), editorHeight);

    EXPECT_EQ (view->canResize(), kResultFalse);

    // Hosts that ask anyway are told the one size there is.
    ViewRect asked { 10, 20, 810, 620 };
    EXPECT_EQ (view->checkSizeConstraint (&asked), kResultTrue);
    EXPECT_EQ (asked.getWidth(), editorWidth);
    EXPECT_EQ (asked.getHeight(), editorHeight);

    closeView (view);
}

TEST_F (EditorRealWindow, PaintsTheSceneIntoTheHostWindow)
{
    auto view = openView();
    ASSERT_NE (view, nullptr);

    std::vector<unsigned long> pixels;
    const auto painted = frame->runUntil ([&] { pixels = captureWindow(); return showsTheScene (pixels); },
                                          std::chrono::seconds (10));

    std::string mismatch;
    showsTheScene (pixels, &mismatch);
    EXPECT_TRUE (painted) << "the window never showed the scene: " << mismatch;

    closeView (view);
}

TEST_F (EditorRealWindow, ClosingAndReopeningTwentyTimesLeavesAWorkingEditor)
{
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto view = openView();
        ASSERT_NE (view, nullptr);
        frame->runFor (std::chrono::milliseconds (30));
        closeView (view);

        // A closed view leaves nothing registered that the host would go on calling.
        EXPECT_EQ (frame->numEventHandlers(), 0u);
    }

    auto view = openView();
    ASSERT_NE (view, nullptr);
    std::vector<unsigned long> pixels;
    EXPECT_TRUE (frame->runUntil ([&] { pixels = captureWindow(); return showsTheScene (pixels); },
                                  std::chrono::seconds (10)));
    closeView (view);
}

//==============================================================================
// When the host hands the plug-in its run loop with the editor, JUCE's client
// stops its own message thread and the host's thread takes its place. Once the
// editor is closed, whether the host releases the closed view or keeps it,
// the client's own thread serves the plug-in's messages again: it sleeps in
// poll, read from /proc, and a host that tears the instance down on another
// thread, as JUCE's client expects some Linux hosts to, is not left waiting
// for the message manager's lock that JUCE's component takes as it goes.

TEST_F (EditorRealWindow, OnceTheEditorIsClosedThePluginsOwnThreadServesItsMessagesAgain)
{
    for (const bool hostKeepsTheClosedView : { false, true })
    {
        SCOPED_TRACE (hostKeepsTheClosedView ? "a host that keeps the closed view" : "a host that releases the closed view");
        plugin = std::make_unique<vst3host::PluginInstance> (*factory, *host);

        auto view = openView();
        ASSERT_NE (view, nullptr);
        EXPECT_TRUE (frame->runUntil ([&] { return showsTheScene (captureWindow()); }, std::chrono::seconds (10)));
        EXPECT_EQ (view->removed(), kResultTrue);
        view->setFrame (nullptr);

        if (! hostKeepsTheClosedView)
            view = nullptr;

        const auto hostThread = (int) ::syscall (SYS_gettid);
        EXPECT_TRUE (processthreads::becomesTrue ([&]
        {
            for (const auto tid : processthreads::threadsOfThisProcess())
                if (tid != hostThread && processthreads::isSleepingInPoll (tid))
                    return true;
            return false;
        })) << "no thread of the plug-in's serves its messages";

        // Only a bound for a hang: the instance goes at once.
        auto released = std::async (std::launch::async, [&] { plugin.reset(); });

        if (released.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
        {
            ADD_FAILURE() << "releasing the instance on another thread waits for ever";
            std::fflush (stdout);
            std::_Exit (1);   // the releasing thread is still inside the module
        }

        view = nullptr;
    }
}

//==============================================================================
// A host that sends a value that is not a number, or an infinite one, for a
// parameter while the editor is open: from processing (as automation) or from
// its controller (as a knob of its own, the transport stopped). NaN is refused:
// the message loop goes on, the knob shows the value it had and the saved state
// reloads to it. Infinities clamp to the ends of the range.

enum class Route { automation, controller };

struct NonFiniteCase
{
    const char* name;
    Route route;
    double sent;
    double expected; // normalised value of mix afterwards
};

constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr auto infinity = std::numeric_limits<double>::infinity();

// None of these is a default, so a reload that lost one would show.
constexpr double valuesBefore[] = { 0.6, 0.3, 0.4, 0.7 };
constexpr size_t mixIndex = 3;

const NonFiniteCase nonFiniteCases[] = {
    { "NaN as automation",          Route::automation, notANumber, valuesBefore[mixIndex] },
    { "NaN from the controller",    Route::controller, notANumber, valuesBefore[mixIndex] },
    { "+inf as automation",         Route::automation, infinity,   1.0 },
    { "+inf from the controller",   Route::controller, infinity,   1.0 },
    { "-inf as automation",         Route::automation, -infinity,  0.0 },
    { "-inf from the controller",   Route::controller, -infinity,  0.0 },
};

TEST_F (EditorRealWindow, ValuesThatAreNoNumberAreRefusedAndInfinitiesClampWithTheEditorOpen)
{
    constexpr int blockSize = 256;

    for (const auto& c : nonFiniteCases)
    {
        SCOPED_TRACE (c.name);
        const Watchdog watchdog (c.name, std::chrono::seconds (60));
        plugin = std::make_unique<vst3host::PluginInstance> (*factory, *host);
        ASSERT_EQ (plugin->setupProcessing (48000.0, blockSize), kResultOk);
        ASSERT_EQ (plugin->setActive (true), kResultOk);

        std::vector<Vst::ParamID> ids;
        for (const auto& info : plugin->getParameterInfos())
            ids.push_back (info.id);
        ASSERT_GE (ids.size(), 4u);

        for (size_t i = 0; i < 4; ++i)
            plugin->controller->setParamNormalized (ids[i], valuesBefore[i]);

        std::vector<float> left (blockSize), right (blockSize);
        float* channels[] = { left.data(), right.data() };

        // Processing on a thread of its own, as a host's audio thread: what it
        // changes reaches the knobs through the message loop.
        const auto send = [&] (double value)
        {
            if (c.route == Route::controller)
            {
                plugin->controller->setParamNormalized (ids[mixIndex], value);
                return;
            }

            vst3host::ParameterChanges changes;
            changes.addChange (ids[mixIndex], 0, value);
            std::thread audio ([&] { EXPECT_EQ (plugin->process (channels, 2, blockSize, &changes), kResultOk); });
            audio.join();
        };

        auto view = openView();
        ASSERT_NE (view, nullptr);

        // Until the scene is up and two captures in a row agree.
        const auto settledCapture = [&]
        {
            std::vector<unsigned long> last, now;
            const auto settled = frame->runUntil ([&]
            {
                now = captureWindow();
                const auto same = now == last && showsTheScene (now);
                last = now;
                return same;
            }, std::chrono::seconds (10));

            EXPECT_TRUE (settled) << "the window never settled";
            return now;
        };

        const auto before = settledCapture();

        send (c.sent);

        // A loop that no longer gets back to the host would never pass this.
        int rounds = 0;
        EXPECT_TRUE (frame->runUntil ([&] { return ++rounds == 30; }, std::chrono::seconds (10)));

        const auto after = settledCapture();

        if (std::isnan (c.sent))
        {
            EXPECT_TRUE (after == before) << "the knob no longer shows the value it had";
        }
        else
        {
            // The end of the range sent as a plain number shows nothing new.
            send (c.expected);
            const auto reference = settledCapture();
            EXPECT_FALSE (after == before) << "the knob did not move";
            EXPECT_TRUE (after == reference) << "the knob is not at the end of its range";
        }

        closeView (view);

        const auto saved = plugin->getComponentState();
        vst3host::PluginInstance reloaded (*factory, *host);
        ASSERT_EQ (reloaded.setComponentState (saved), kResultOk);

        for (size_t i = 0; i < 4; ++i)
        {
            SCOPED_TRACE (i);
            const auto expected = i == mixIndex ? c.expected : valuesBefore[i];
            EXPECT_NEAR (reloaded.controller->getParamNormalized (ids[i]), expected, 1.0e-3);
        }

        plugin->setActive (false);
    }
}

} // namespace
