// libFuzzer entry over the whole road a saved state takes into the built
// module: every input goes through IComponent::setState and the controller's
// setComponentState, as a host loads a project or a preset, so JUCE's VST3
// client splits off its private section (the bypass switch) and reads its tree
// before the processor sees the rest. The first byte chooses what the rest is:
// bit 0 set, each block is a private tree, framed behind a block of ours with
// its true size, so that mutations reach JUCE's tree reader directly; clear,
// each block is a whole component state. Bit 1 set, the rest holds two blocks,
// the first as long as the next two bytes say (little-endian), loaded one
// after the other: what one load leaves behind in the module is then part of
// one input, and a fault that needs two loads reproduces from one file.
//
// What loading may do: a block that the state format refuses (see
// plugin/state_format.h), or whose private size cannot fit, changes nothing,
// and whatever a load leaves behind saves a state that loads back to itself.
//
// Each input starts both instances from the same state. The module keeps
// process-wide state of JUCE's that no host can reset, its string pool above
// all; the state format lets into it only names whose bytes are the
// characters they decode to, so what it holds changes no later load. Should a
// failure still depend on the input before it, the two are written together
// as one input of the two-block form, to <NIMBREL_FUZZ_ARTIFACTS>pair-with-previous.

#include "../private_section.h"
#include "hosted_instance.h"
#include "state_format.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace
{

using vst3host::HostedInstance;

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

std::vector<uint8_t> previousInput, currentInput;

void writeWithPrevious()
{
    if (previousInput.empty())
        return;

    // The two-block form: the first byte's bit 0 is the same for both blocks,
    // so each block is written whole, as a component state.
    std::vector<uint8_t> pair { 2 };
    const auto addBlock = [] (const std::vector<uint8_t>& input, std::vector<uint8_t>& out)
    {
        const auto block = (input[0] & 1) != 0 ? statetest::withPrivateSection (ourBlock(), std::string (input.begin() + 1, input.end()))
                                               : statetest::Block (input.begin() + 1, input.end());
        out.insert (out.end(), block.begin(), block.end());
        return block.size();
    };

    pair.resize (3);
    const auto firstSize = addBlock (previousInput, pair);
    pair[1] = (uint8_t) (firstSize & 0xff);
    pair[2] = (uint8_t) ((firstSize >> 8) & 0xff);

    if (firstSize > 0xffff)
        return;

    addBlock (currentInput, pair);

    const auto* prefix = std::getenv ("NIMBREL_FUZZ_ARTIFACTS");
    const auto path = std::string (prefix != nullptr ? prefix : "./") + "pair-with-previous";
    std::ofstream (path, std::ios::binary).write (reinterpret_cast<const char*> (pair.data()), (std::streamsize) pair.size());
    std::fprintf (stderr, "vst3 state fuzzer: this input and the one before it, as one input: %s\n", path.c_str());
}

[[noreturn]] void fail (const char* problem)
{
    std::fprintf (stderr, "vst3 state fuzzer: %s\n", problem);
    writeWithPrevious();
    std::abort();
}

// Loads one block into the target and checks what that may do.
void loadAndCheck (const statetest::Block& block)
{
    using namespace statetest;

    const auto before = target().plugin.getComponentState();
    target().plugin.setComponentState (block);
    const auto after = target().plugin.getComponentState();

    if (after == before)
        return;

    if (hasImpossiblePrivateSize (reinterpret_cast<const uint8_t*> (block.data()), block.size()))
        fail ("a block whose private size does not fit changed the state");

    if (nimbrel::stateformat::checkComponentState (block.data(), block.size()) != nimbrel::stateformat::Problem::none)
        fail ("a block that the state format refuses changed the state");
}

} // namespace

// libFuzzer's entry points, declared as it declares them.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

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

    previousInput.swap (currentInput);
    currentInput.assign (data, data + size);

    const auto asBlock = [first = data[0]] (const uint8_t* begin, const uint8_t* end)
    {
        return (first & 1) != 0 ? withPrivateSection (ourBlock(), std::string (begin, end)) : Block (begin, end);
    };

    std::vector<Block> blocks;

    if ((data[0] & 2) != 0 && size >= 3)
    {
        const auto firstSize = std::min<size_t> ((size_t) data[1] | ((size_t) data[2] << 8), size - 3);
        blocks.push_back (asBlock (data + 3, data + 3 + firstSize));
        blocks.push_back (asBlock (data + 3 + firstSize, data + size));
    }
    else
    {
        blocks.push_back (asBlock (data + 1, data + size));
    }

    target().plugin.setComponentState (startingState());
    const auto start = target().plugin.getComponentState();

    for (const auto& block : blocks)
        loadAndCheck (block);

    const auto after = target().plugin.getComponentState();

    if (after == start)
        return 0;

    replay().plugin.setComponentState (startingState());
    replay().plugin.setComponentState (after);

    if (replay().plugin.getComponentState() != after)
        fail ("the state saved after the load does not load back to itself");

    return 0;
}
