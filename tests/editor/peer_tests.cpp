// JUCE's Linux window peer as this build patches it
// (cmake/juce-patches/linux-gui/26-peer-vblank.patch), on the shipped JUCE code in this
// process, in a real window under Xvfb: a window with nothing to paint posts
// the message thread nothing at all, and each change is painted once, on the
// first vertical blank after it. This thread is JUCE's message thread and
// delivers its messages itself, counting them; JUCE's timer thread, which
// wakes at least every 100 ms whatever it has to do, is the clock, its
// wakeups (voluntary context switches) read from /proc. Nothing here times anything: where a test waits,
// the limit only turns a hang into a failure.

#include "process_threads.h"

#include <gtest/gtest.h>   // before X11's headers, whose macros (None) it would meet

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1   // JUCE's connection to the X server, to sync with it
#include <juce_gui_basics/juce_gui_basics.h>
#if JUCE_MAJOR_VERSION >= 8
 #include <juce_events/native/juce_EventLoopInternal_linux.h>
#else
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

// JUCE's Linux message loop delivers one batch of what is pending with this
// (the client's message thread runs on it); no public header declares it.
namespace juce
{
#if JUCE_MAJOR_VERSION >= 8
namespace detail { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
using detail::dispatchNextMessageOnSystemQueue;
#else
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#endif
} // namespace juce

namespace
{

// Xlib's own handler ends the process on any protocol error; under a bare X
// server JUCE sets window-manager properties through atoms it does not have
// (BadAtom), harmless to the window. A host replaces the handler, as here.
int keepGoingOnXErrors (Display*, XErrorEvent*) { return 0; }

struct CountedComponent : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkslateblue);
    }

    int paints = 0;
};

class LinuxPeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        XSetErrorHandler (keepGoingOnXErrors);
        std::thread ([] {}).join();   // a sanitizer's helper thread, started now, is not taken for JUCE's
        const auto before = processthreads::threadsOfThisProcess();

        component.setOpaque (true);
        component.setSize (240, 160);
        component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        component.setVisible (true);
        ASSERT_NE (component.getPeer(), nullptr) << "no window: run through ctest, which starts an X server";

        // The first paint starts JUCE's timer thread, if nothing had before.
        ASSERT_TRUE (deliverUntil ([&] { return component.paints > 0; })) << "the window was never painted";
        timerThreads = processthreads::difference (processthreads::threadsOfThisProcess(), before);
        ASSERT_FALSE (timerThreads.empty()) << "no timer thread was started, so nothing here is measured";

        // What the server still has to say of the new window (it exposes it
        // once mapped, which paints it again) is in JUCE's queue after this.
        syncWithTheServer();
    }

    static void syncWithTheServer()
    {
        XSync (juce::XWindowSystem::getInstance()->getDisplay(), False);
    }

    void TearDown() override
    {
        component.removeFromDesktop();
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    long long timerThreadWakeups() const
    {
        long long total = 0;

        for (const auto tid : timerThreads)
            total += processthreads::wakeupsOf (tid);

        return total;
    }

    // Waits for what JUCE's loop watches and delivers it, once; the number of
    // batches delivered.
    int deliverOnce()
    {
        std::vector<pollfd> fds;

        for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            fds.push_back ({ fd, POLLIN, 0 });

        ::poll (fds.data(), (nfds_t) fds.size(), 10);

        int delivered = 0;

        while (juce::dispatchNextMessageOnSystemQueue (true))
            ++delivered;

        return delivered;
    }

    template <typename Condition>
    bool deliverUntil (Condition condition)
    {
        return processthreads::becomesTrue ([&] { deliverOnce(); return condition(); });
    }

    // Delivers what comes while JUCE's timer thread wakes `wakeups` times; the number of batches.
    int deliveredWhileTheTimerThreadWakes (long long wakeups)
    {
        const auto start = timerThreadWakeups();
        int delivered = 0;

        while (timerThreadWakeups() - start < wakeups)
            delivered += deliverOnce();

        return delivered;
    }

    // Nothing at all is posted to this thread while the timer thread wakes
    // `wakeups` times (a tenth of a second at most each, whatever it has to
    // do; a frame at most each while the window's timer runs).
    bool becomesQuietFor (long long wakeups)
    {
        return processthreads::becomesTrue ([&] { return deliveredWhileTheTimerThreadWakes (wakeups) == 0; },
                                            std::chrono::seconds (60));
    }

    // Idle: quiet for 20 of the timer thread's wakeups.
    bool becomesIdle() { return becomesQuietFor (20); }

    // Quiet for 5: the window's timer no longer ticks at the frame rate, and
    // the window still holds the image it paints into (it lets it go three
    // seconds after its last paint, and making a new one moves the window
    // again, which can paint it once more).
    bool settles() { return becomesQuietFor (5); }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    CountedComponent component;
    std::set<int> timerThreads;
};

// The unpatched peer ticks at the display's rate (100 Hz under Xvfb) for as
// long as the window is open, posting this thread a message each time.
TEST_F (LinuxPeer, AWindowWithNothingToPaintPostsTheMessageThreadNothing)
{
    // Opening paints once, and again as the server exposes the mapped window.
    EXPECT_TRUE (becomesIdle()) << "the window's vertical-blank timer keeps running with nothing to paint";
}

struct Change
{
    const char* name;
    void (*make) (juce::Component&);
};

const Change changes[] = {
    { "the whole window",    [] (juce::Component& c) { c.repaint(); } },
    { "a corner of it",      [] (juce::Component& c) { c.repaint (200, 120, 20, 20); } },
    { "two areas at once",   [] (juce::Component& c) { c.repaint (0, 0, 10, 10); c.repaint (100, 100, 30, 30); } },
    { "the same area twice", [] (juce::Component& c) { c.repaint (10, 10, 50, 50); c.repaint (10, 10, 50, 50); } },
};

// One change, one paint, on the first vertical blank after it: the timer's
// tick is the first thing delivered, and it paints. Then the window settles
// again, and paints nothing more.
TEST_F (LinuxPeer, EachChangeIsPaintedOnceOnTheFirstVerticalBlankAfterIt)
{
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        ASSERT_TRUE (settles());
        const auto paintsBefore = component.paints;
        change.make (component);

        int deliveredBeforeThePaint = 0;
        ASSERT_TRUE (processthreads::becomesTrue ([&]
        {
            const auto delivered = deliverOnce();

            if (component.paints == paintsBefore)
                deliveredBeforeThePaint += delivered;

            return component.paints > paintsBefore;
        })) << "the change was never painted";

        EXPECT_EQ (deliveredBeforeThePaint, 0) << "the change waited beyond the first vertical blank after it";
        syncWithTheServer();
        EXPECT_TRUE (settles()) << "the timer did not sleep again";
        EXPECT_EQ (component.paints, paintsBefore + 1);
    }
}

} // namespace
