/*
 * Plays the host's side of an editor's frame on Linux: it passes resize requests back to the view
 * and keeps the file descriptors and timers the view registers. Nothing is called back until
 * serveOnce or serveUntil runs, and then on the thread that called it. Each pass waits in poll,
 * serves the ready descriptors and then the timers that are due.
 */
#include "run_loop_frame.h"

#include <poll.h>

#include <algorithm>

namespace vst3host
{

using namespace Steinberg;

namespace
{

// Removes every entry of the handler: kInvalidArgument if it had none.
template <typename Entries, typename Handler>
tresult removeEntriesOf (Entries& entries, Handler* handler)
{
    const auto before = entries.size();
    entries.erase (std::remove_if (entries.begin(), entries.end(), [handler] (const auto& entry) { return entry.handler == handler; }),
                   entries.end());
    return entries.size() < before ? kResultTrue : kInvalidArgument;
}

} // namespace

// Grants whatever size the view asks for by telling it at once that it has that size.
tresult PLUGIN_API RunLoopFrame::resizeView (IPlugView* view, ViewRect* newSize)
{
    return view != nullptr && newSize != nullptr ? view->onSize (newSize) : kInvalidArgument;
}

tresult PLUGIN_API RunLoopFrame::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;

    eventHandlers.push_back ({ handler, fd });
    return kResultTrue;
}

tresult PLUGIN_API RunLoopFrame::unregisterEventHandler (Linux::IEventHandler* handler)
{
    return removeEntriesOf (eventHandlers, handler);
}

// Refuses an interval of 0, which would be due at every pass. The first call comes one full
// interval after registration.
tresult PLUGIN_API RunLoopFrame::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;

    const auto interval = std::chrono::milliseconds (milliseconds);
    timers.push_back ({ handler, interval, Clock::now() + interval });
    return kResultTrue;
}

tresult PLUGIN_API RunLoopFrame::unregisterTimer (Linux::ITimerHandler* handler)
{
    return removeEntriesOf (timers, handler);
}

void RunLoopFrame::serveOnce (Clock::time_point latest)
{
    auto wakeAt = latest;

    for (const auto& timer : timers)
        wakeAt = std::min (wakeAt, timer.due);

    // Handlers may register and unregister from inside their callbacks: work
    // on copies, and call only those still registered.
    const auto handlers = eventHandlers;
    std::vector<pollfd> fds;

    for (const auto& entry : handlers)
        fds.push_back ({ entry.fd, POLLIN, 0 });

    // Never negative, since poll would then wait without limit. Rounded up, because 0.4 ms cut to
    // 0 would make the loop spin until the timer is due.
    const auto timeout = std::chrono::ceil<std::chrono::milliseconds> (std::max (wakeAt - Clock::now(), Clock::duration::zero()));
    ::poll (fds.data(), (nfds_t) fds.size(), (int) timeout.count());

    // Both lists have the same order, so index i means the same entry in each. Hang-ups and errors
    // count as ready too, so that the handler hears of them.
    for (size_t i = 0; i < fds.size(); ++i)
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && isRegistered (handlers[i]))
            handlers[i].handler->onFDIsSet (handlers[i].fd);

    const auto now = Clock::now();
    const auto dueTimers = timers;

    for (const auto& timer : dueTimers)
    {
        if (timer.due > now || ! isRegistered (timer))
            continue;

        // The next due time is set in the live list before the callback, which may unregister the
        // timer. It counts from now, so missed ticks are not made up: a 16 ms timer due at 100 but
        // served at 150 is next due at 166.
        for (auto& live : timers)
            if (live.handler == timer.handler)
                live.due = now + live.interval;

        timer.handler->onTimer();
    }
}

void RunLoopFrame::serveUntil (Clock::time_point deadline)
{
    while (Clock::now() < deadline)
        serveOnce (deadline);
}

// Compares the descriptor as well, since one handler may watch several.
bool RunLoopFrame::isRegistered (const EventHandlerEntry& entry) const
{
    return std::any_of (eventHandlers.begin(), eventHandlers.end(),
                        [&] (const auto& live) { return live.handler == entry.handler && live.fd == entry.fd; });
}

bool RunLoopFrame::isRegistered (const TimerEntry& entry) const
{
    return std::any_of (timers.begin(), timers.end(), [&] (const auto& live) { return live.handler == entry.handler; });
}

} // namespace vst3host
