// libFuzzer entry over the whole road a saved state takes into the built
// module: every input goes through IComponent::setState and the controller's
// setComponentState, as a host loads a project or a preset, so JUCE's VST3
// client splits off its private section (the bypass switch) and reads its tree
// before the processor sees the rest. The first byte chooses what the rest is:
// even, the whole block; odd, a private tree, framed behind a block of ours
// with its true size, so that mutations reach JUCE's tree reader directly.
//
// What loading may do: a block whose private size cannot fit changes nothing,
// and whatever a load leaves behind saves a state that loads back to itself.

#include "../private_section.h"
#include "bundle_under_test.h"
#include "vst3_host.h"

#include <cstdio>
#include <cstdlib>

namespace
{

struct HostedInstance
{
    static vst3host::Module& module()
    {
        static vst3host::Module loaded (vst3host::bundleUnderTest());
        return loaded;
    }

    Steinberg::IPtr<vst3host::HostApplication> host = vst3host::makeHostObject<vst3host::HostApplication>();
    Steinberg::IPtr<Steinberg::IPluginFactory> factory = module().createFactory();
    vst3host::PluginInstance plugin { *factory, *host };
};

const statetest::Block& ourBlock()
{
    using namespace statetest;
    static const Block block = blockFor ("<Nimbrel>" + param ("depth", "40.0") + param ("harmony", "60.0")
                                         + param ("mix", "80.0") + param ("rate", "2.5") + "</Nimbrel>");
    return block;
}

// The starting point for every input: values away from the defaults and the bypass on.
const statetest::Block& startingState()
{
    static const auto block = statetest::withPrivateSection (ourBlock(), statetest::tree::bypass (true));
    return block;
}

HostedInstance& target()
{
    static HostedInstance instance;
    return instance;
}

HostedInstance& replay()
{
    static HostedInstance instance;
    return instance;
}

[[noreturn]] void fail (const char* problem)
{
    std::fprintf (stderr, "vst3 state fuzzer: %s\n", problem);
    std::abort();
}

} // namespace

// The module is loaded before the first input, so that its coverage counters are known from the start.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    target();
    replay();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace statetest;

    if (size == 0)
        return 0;

    const auto block = (data[0] & 1) != 0 ? withPrivateSection (ourBlock(), std::string (data + 1, data + size))
                                          : Block (data + 1, data + size);

    target().plugin.setComponentState (startingState());
    const auto before = target().plugin.getComponentState();

    target().plugin.setComponentState (block);
    const auto after = target().plugin.getComponentState();

    if (after == before)
        return 0;

    if (hasImpossiblePrivateSize (reinterpret_cast<const uint8_t*> (block.data()), block.size()))
        fail ("a block whose private size does not fit changed the state");

    replay().plugin.setComponentState (startingState());
    replay().plugin.setComponentState (after);

    if (replay().plugin.getComponentState() != after)
        fail ("the state saved after the load does not load back to itself");

    return 0;
}
