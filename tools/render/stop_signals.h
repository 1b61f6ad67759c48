#pragma once

#include <array>
#include <csignal>

namespace
{

// The signals that stop a run: Ctrl-C, a kill, a closed terminal.
constexpr std::array<int, 3> stopSignals { SIGINT, SIGTERM, SIGHUP };

// Holds the stop signals back for its lifetime; one that came meanwhile is
// delivered when it ends.
class BlockedStopSignals
{
public:
    BlockedStopSignals()
    {
        sigset_t blocked;
        sigemptyset (&blocked);

        for (const auto signalNumber : stopSignals)
            sigaddset (&blocked, signalNumber);

        ::sigprocmask (SIG_BLOCK, &blocked, &previous);
    }

    ~BlockedStopSignals() { ::sigprocmask (SIG_SETMASK, &previous, nullptr); }

    BlockedStopSignals (const BlockedStopSignals&) = delete;
    BlockedStopSignals& operator= (const BlockedStopSignals&) = delete;

private:
    sigset_t previous;
};

} // namespace
