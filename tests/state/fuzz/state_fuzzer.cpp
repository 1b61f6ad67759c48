// libFuzzer entry: every input is handed to setStateInformation of a real
// processor, and loading must behave as load_check.h describes.

#include "../load_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const statetest::Processor target, replay;

    const auto problem = statetest::checkLoad (target, replay, data, size);

    if (! problem.empty())
    {
        std::fprintf (stderr, "state fuzzer: %s\n", problem.c_str());
        std::abort();
    }

    return 0;
}
