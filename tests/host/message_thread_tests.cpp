// JUCE's Linux message thread, which runs the plug-in's messages until a host
// hands it a run loop, as this build patches it (cmake/juce-patches/message-thread/):
// it sleeps in poll instead of waking every millisecond, still delivers what is
// posted to it, and ends when the module is unloaded; where it cannot be made,
// the factory refuses its classes at once instead of waiting for it. Nothing
// here times anything: where a test waits, the limit only turns a hang into a
// failure.
//
// The built module is loaded as a host loads it and its threads are read from
// /proc; the patched thread itself is also run in this process, on the
// shipped JUCE code, where messages can be posted to it.

#include "bundle_under_test.h"
#include "host_fixture.h"
#include "process_threads.h"
#include "thread_start_shim.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1   // the thread opens JUCE's X11 window system
#include <juce_gui_basics/juce_gui_basics.h>

// The patched header, as the module's client includes it: after the event
// loop's internal interface, with the system headers it uses.
#include <fcntl.h>
#include <poll.h>
#if JUCE_MAJOR_VERSION >= 8
 #include <juce_events/native/juce_EventLoopInternal_linux.h>
#else
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif
#include "juce_LinuxMessageThread.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace
{

#if JUCE_MAJOR_VERSION >= 8
using juce::detail::MessageThread;
#else
using juce::MessageThread;
#endif

using processthreads::becomesTrue;
using processthreads::difference;
using processthreads::isSleepingInPoll;
using processthreads::threadsOfThisProcess;

} // namespace

// The module as a host loads it: one of its threads sleeps in poll, and
// none of them is left once the host has released everything and unloaded it.
TEST (ModuleMessageThread, SleepsInPollWhileLoadedAndEndsWhenTheModuleIsUnloaded)
{
    // A sanitizer starts a helper thread of its own with the process's first
    // thread: started here, it is not taken for one of the module's.
    std::thread ([] {}).join();
    const auto before = threadsOfThisProcess();
    std::set<int> added;

    {
        vst3host::Module module (vst3host::bundleUnderTest());
        auto factory = module.createFactory();
        auto host = vst3host::makeHostObject<vst3host::HostApplication>();
        vst3host::PluginInstance plugin (*factory, *host);

        added = difference (threadsOfThisProcess(), before);
        ASSERT_FALSE (added.empty()) << "the module started no thread";

        EXPECT_TRUE (becomesTrue ([&] {
            for (const auto tid : added)
                if (isSleepingInPoll (tid))
                    return true;
            return false;
        })) << "no thread of the module sleeps in poll";
    }

    const auto left = threadsOfThisProcess();

    for (const auto tid : added)
        EXPECT_EQ (left.count (tid), 0u) << "thread " << tid << " outlived the module";
}

namespace
{

// A host context that is also a run loop, as JUCE 8's own hosting hands the
// factory: the plug-in's descriptors are registered with it, and it would
// deliver their events on the host's thread. Nothing here dispatches them.
class RunLoopHost : public vst3host::HostObject<Steinberg::Vst::IHostApplication, Steinberg::Linux::IRunLoop>
{
public:
    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override { return application->getName (name); }

    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override
    {
        return application->createInstance (cid, iid, obj);
    }

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor) override { return Steinberg::kResultTrue; }
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler*) override { return Steinberg::kResultTrue; }
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler*, Steinberg::Linux::TimerInterval) override { return Steinberg::kResultTrue; }
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler*) override { return Steinberg::kResultTrue; }

private:
    Steinberg::IPtr<vst3host::HostApplication> application = vst3host::makeHostObject<vst3host::HostApplication>();
};

struct NoThreadsRun
{
    struct Answer
    {
        std::string classInfo;
        Steinberg::tresult result;
        bool madeAnObject;
        int threadsRefused;
        int waits;
    };

    int waitsToLoad = 0;
    std::vector<Answer> answers;
    int waitsToUnload = 0;
};

// Loads the module, hands its factory the host context, creates and releases
// each of its classes and unloads the module, all where no thread can be
// made; on a thread of its own, made while threads can be, so that a hang
// is reported instead of waited out.
NoThreadsRun createEveryClassWhereNoThreadCanBeMade (Steinberg::Vst::IHostApplication& hostContext)
{
    NoThreadsRun run;
    std::promise<void> finished;

    std::thread hostThread ([&] {
        threadStartShimFailThreads();
        {
            vst3host::Module module (vst3host::bundleUnderTest());
            auto factory = module.createFactory();

            if (auto factory3 = Steinberg::FUnknownPtr<Steinberg::IPluginFactory3> (factory))
                factory3->setHostContext (&hostContext);

            run.waitsToLoad = threadStartShimConditionWaits();

            for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
            {
                Steinberg::PClassInfo info {};
                factory->getClassInfo (i, &info);
                const auto refusedBefore = threadStartShimRefusedThreads();
                const auto waitsBefore = threadStartShimConditionWaits();

                void* object = nullptr;
                const auto result = factory->createInstance (info.cid, Steinberg::FUnknown::iid, &object);

                if (object != nullptr)
                    static_cast<Steinberg::FUnknown*> (object)->release();

                run.answers.push_back ({ std::string (info.category) + " '" + info.name + "'", result, object != nullptr,
                                         threadStartShimRefusedThreads() - refusedBefore,
                                         threadStartShimConditionWaits() - waitsBefore });
            }

            run.waitsToUnload = threadStartShimConditionWaits();
        }
        run.waitsToUnload = threadStartShimConditionWaits() - run.waitsToUnload;
        threadStartShimRestore();
        finished.set_value();
    });

    // Only a bound for a hang: the sound module answers at once.
    if (finished.get_future().wait_for (std::chrono::seconds (300)) != std::future_status::ready)
    {
        ADD_FAILURE() << "loading the module, creating its classes or unloading it hangs where no thread can be made";
        std::fflush (stdout);
        std::_Exit (1);   // the host thread is still inside the module
    }

    hostThread.join();
    return run;
}

} // namespace

// Where no thread can be made (a limit on memory that leaves no room for a
// thread's stack, ulimit -v), the message thread's start never waits for it
// (a wait would be one on a condition variable, on the host's thread). Its
// messages then have nothing to deliver them, and the factory refuses every
// class at once with kOutOfMemory, unless the host handed it a run loop that
// delivers them (JUCE 8's factory takes one from its context; JUCE 7's does
// not). Once threads can be made again, the module makes a whole instance.
TEST (ModuleMessageThread, WhereNoThreadCanBeMadeNothingWaitsAndNoInstanceIsMadeWithoutARunLoop)
{
    struct HostCase
    {
        const char* name;
        Steinberg::IPtr<Steinberg::Vst::IHostApplication> context;
        bool instancesAreMade;
    };

    const HostCase hostCases[] {
        { "a host with no run loop", vst3host::makeHostObject<vst3host::HostApplication>(), false },
        { "a host whose context is a run loop", vst3host::makeHostObject<RunLoopHost>(), NIMBREL_JUCE_MAJOR_VERSION >= 8 },
    };

    for (const auto& hostCase : hostCases)
    {
        SCOPED_TRACE (hostCase.name);
        const auto run = createEveryClassWhereNoThreadCanBeMade (*hostCase.context);

        EXPECT_EQ (run.waitsToLoad, 0) << "loading the module waited";
        ASSERT_FALSE (run.answers.empty()) << "the factory offers no class";

        for (const auto& answer : run.answers)
        {
            SCOPED_TRACE (answer.classInfo);
            EXPECT_GE (answer.threadsRefused, 1) << "creating the class started no thread, so this shows nothing";
            EXPECT_EQ (answer.result, hostCase.instancesAreMade ? Steinberg::kResultOk : Steinberg::kOutOfMemory);
            EXPECT_EQ (answer.madeAnObject, hostCase.instancesAreMade);
            EXPECT_EQ (answer.waits, 0) << "the host's thread waited for a thread that was never made";
        }

        EXPECT_EQ (run.waitsToUnload, 0) << "releasing the factory or unloading the module waited";
    }

    vst3host::Module module (vst3host::bundleUnderTest());
    auto factory = module.createFactory();
    auto host = vst3host::makeHostObject<vst3host::HostApplication>();
    EXPECT_NO_THROW (vst3host::PluginInstance (*factory, *host)) << "the module refuses instances after threads can be made again";
}

// The patched thread on the shipped JUCE code, in this process.
class PatchedMessageThread : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { juce::initialiseJuce_GUI(); }
    static void TearDownTestSuite() { juce::shutdownJuce_GUI(); }
};

TEST_F (PatchedMessageThread, DeliversWhatIsPostedWhileItSleepsInOrderOnItsOwnThread)
{
    const auto before = threadsOfThisProcess();
    auto thread = std::make_unique<MessageThread>();

    // Which of the threads it started (a sanitizer may start its own) is the message thread.
    std::promise<pid_t> messageThread;
    juce::MessageManager::callAsync ([&] { messageThread.set_value ((pid_t) ::syscall (SYS_gettid)); });
    auto found = messageThread.get_future();
    ASSERT_EQ (found.wait_for (std::chrono::seconds (20)), std::future_status::ready) << "the first message was not delivered";
    const auto tid = found.get();
    ASSERT_EQ (difference (threadsOfThisProcess(), before).count (tid), 1u) << "the message ran on a thread of its own";

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ASSERT_TRUE (becomesTrue ([&] { return isSleepingInPoll (tid); })) << "the thread does not sleep in poll";

        // Posted from this thread while it sleeps: it must wake for them.
        constexpr int count = 50;
        std::vector<int> order;
        std::set<pid_t> ranOn;
        std::promise<void> done;

        for (int i = 0; i < count; ++i)
            juce::MessageManager::callAsync ([&, i] {
                order.push_back (i);
                ranOn.insert ((pid_t) ::syscall (SYS_gettid));
                if (i == count - 1)
                    done.set_value();
            });

        ASSERT_EQ (done.get_future().wait_for (std::chrono::seconds (20)), std::future_status::ready)
            << "the posted messages were not delivered";

        std::vector<int> expected (count);
        for (int i = 0; i < count; ++i)
            expected[(size_t) i] = i;
        EXPECT_EQ (order, expected);
        EXPECT_EQ (ranOn, std::set<pid_t> { tid });
    }

    // stop() wakes it from poll and joins it, however long poll would still sleep.
    auto stopped = std::async (std::launch::async, [&] { thread.reset(); });
    ASSERT_EQ (stopped.wait_for (std::chrono::seconds (20)), std::future_status::ready) << "stopping the thread hangs";
    EXPECT_EQ (threadsOfThisProcess().count (tid), 0u);
}
