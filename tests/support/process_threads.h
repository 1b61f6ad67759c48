#pragma once

// What /proc says of this process's threads: which there are, the system call
// each is blocked in, and how often each has been woken. Nothing here times
// anything: becomesTrue's limit only turns a hang into a failure.

#include <sys/syscall.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace processthreads
{

inline std::set<int> threadsOfThisProcess()
{
    std::set<int> tids;

    if (auto* tasks = ::opendir ("/proc/self/task"))
    {
        while (const auto* entry = ::readdir (tasks))
            if (entry->d_name[0] != '.')
                tids.insert (std::atoi (entry->d_name));

        ::closedir (tasks);
    }

    return tids;
}

inline std::set<int> difference (const std::set<int>& after, const std::set<int>& before)
{
    std::set<int> added;

    for (const auto tid : after)
        if (before.count (tid) == 0)
            added.insert (tid);

    return added;
}

// The system call a thread is blocked in and its arguments, from /proc
// (empty while it runs): "7 <fds> <nfds> <timeout> ..." for poll.
inline std::vector<std::string> blockedIn (int tid)
{
    std::ifstream file ("/proc/self/task/" + std::to_string (tid) + "/syscall");
    std::vector<std::string> words;

    for (std::string word; file >> word;)
        words.push_back (word);

    return words;
}

// Sleeping in the wait of JUCE's message thread as this build patches it:
// poll with the rescan interval as its timeout (the unpatched loop polls with
// a timeout of 0 and sleeps in nanosleep).
inline bool isSleepingInPoll (int tid)
{
    const auto call = blockedIn (tid);
    return call.size() >= 4 && call[0] == std::to_string (SYS_poll) && std::stol (call[3], nullptr, 16) > 0;
}

// How often a thread has gone to sleep and been woken so far: its voluntary
// context switches. Its involuntary ones, where the system merely ran
// something else, are left out, so a busy machine does not add to the count.
inline long long wakeupsOf (int tid)
{
    std::ifstream status ("/proc/self/task/" + std::to_string (tid) + "/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
            return std::atoll (line.substr (line.find (':') + 1).c_str());

    return 0;
}

template <typename Condition>
bool becomesTrue (Condition condition, std::chrono::seconds limit = std::chrono::seconds (20))
{
    // Only a bound for a hang; a sound thread gets there at once.
    const auto deadline = std::chrono::steady_clock::now() + limit;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::yield();
    }

    return true;
}

} // namespace processthreads
