#pragma once

// Delivers what other threads posted to the message thread, from a test's own
// loop: JUCE builds without modal loops, so runDispatchLoopUntil() is not
// there to drain the queue, and the Linux message loop's single step is
// called directly.

#include <juce_events/juce_events.h>

namespace juce
{
#if JUCE_MAJOR_VERSION >= 8
namespace detail
{
// JUCE 8 keeps the step in juce::detail.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#else
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#endif
} // namespace juce

// Delivers one message; false when none was waiting.
inline bool dispatchNextPendingMessage()
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::detail::dispatchNextMessageOnSystemQueue (true);
   #else
    return juce::dispatchNextMessageOnSystemQueue (true);
   #endif
}

inline void dispatchPendingMessages()
{
    while (dispatchNextPendingMessage()) {}
}
