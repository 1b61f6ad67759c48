#pragma once

// The frame a Linux host gives the plug-in's editor view. It answers the
// view's resize requests and, on the same object as the VST3 standard asks,
// is the host's run loop (Linux::IRunLoop): the plug-in registers its file
// descriptors and timers here and the host serves them from its main thread,
// the only thread a plug-in's editor may be called on. Here that thread is
// the one that calls serveOnce() or serveUntil().

#include "vst3_host.h"

#include "pluginterfaces/gui/iplugview.h"

#include <chrono>
#include <cstddef>
#include <vector>

namespace vst3host
{

class RunLoopFrame : public HostObject<Steinberg::IPlugFrame, Steinberg::Linux::IRunLoop>
{
public:
    using Clock = std::chrono::steady_clock;

    // Gives the view the size it asked for. A host that owns a window resizes it first.
    tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                             Steinberg::Linux::FileDescriptor fd) override;
    tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                      Steinberg::Linux::TimerInterval milliseconds) override;
    tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;

    // One turn of the loop: sleeps in poll until a descriptor is ready, the
    // next timer is due or `latest` comes, whichever is first, then calls the
    // handlers of the ready descriptors and of the timers that are due. So
    // the thread wakes only when the plug-in has asked for it, or at `latest`.
    void serveOnce (Clock::time_point latest);

    // Turns of the loop until the deadline.
    void serveUntil (Clock::time_point deadline);

    size_t numEventHandlers() const noexcept { return eventHandlers.size(); }

private:
    struct EventHandlerEntry { Steinberg::Linux::IEventHandler* handler; Steinberg::Linux::FileDescriptor fd; };
    struct TimerEntry { Steinberg::Linux::ITimerHandler* handler; std::chrono::milliseconds interval; Clock::time_point due; };

    bool isRegistered (const EventHandlerEntry& entry) const;
    bool isRegistered (const TimerEntry& entry) const;

    std::vector<EventHandlerEntry> eventHandlers;
    std::vector<TimerEntry> timers;
};

} // namespace vst3host
