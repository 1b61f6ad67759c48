#pragma once

// A frozen message loop never hands control back to the test, so the test
// could not report it: a Watchdog that is not destroyed in time ends the run
// with a message instead of leaving it to CTest's timeout.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class Watchdog
{
public:
    Watchdog (std::string whatIn, std::chrono::seconds limit)
        : what (std::move (whatIn)),
          thread ([this, limit]
          {
              std::unique_lock<std::mutex> lock (mutex);

              if (! woken.wait_for (lock, limit, [this] { return finished; }))
              {
                  std::fprintf (stderr, "%s: the message loop froze\n", what.c_str());
                  std::_Exit (EXIT_FAILURE);
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }

        woken.notify_one();
        thread.join();
    }

    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;

private:
    const std::string what;
    std::mutex mutex;
    std::condition_variable woken;
    bool finished = false;
    std::thread thread;
};
