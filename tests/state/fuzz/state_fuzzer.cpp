// libFuzzer entry: every input is handed to setStateInformation of a real
// processor, and loading must behave as load_check.h describes.
//
// Each input runs in the same state of JUCE's: both processors start from
// the same block, and JUCE's process-wide string pool is emptied of whatever
// no live object holds, the names earlier inputs brought among them (a name in
// the pool stands in for any name that decodes to the same characters). And
// no thread of JUCE's runs beside the inputs: the timer thread that the
// parameter containers start would add coverage at times of its own, and a
// fixed run would then try other inputs from one machine to the next.

#include "../load_check.h"

#include <cstdio>
#include <cstdlib>

namespace
{

const statetest::Processor& target()
{
    static const statetest::Processor processor;
    return processor;
}

const statetest::Processor& replay()
{
    static const statetest::Processor processor;
    return processor;
}

} // namespace

// libFuzzer's entry points, declared as it declares them.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    target();
    replay();

    // The timer thread is a DeletedAtShutdown; the processors' timers are never
    // called without a message loop, and stopping them later finds no thread.
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    target().load (statetest::baseBlock());
    replay().load (statetest::baseBlock());
    juce::StringPool::getGlobalPool().garbageCollect();

    const auto problem = statetest::checkLoad (target(), replay(), data, size);

    if (! problem.empty())
    {
        std::fprintf (stderr, "state fuzzer: %s\n", problem.c_str());
        std::abort();
    }

    return 0;
}
