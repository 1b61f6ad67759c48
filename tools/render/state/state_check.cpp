#include "state/state_check.h"

#include "state/state_block.h"

namespace nimbrel::render
{

std::vector<StateValue> checkStateBlock (const juce::MemoryBlock& bytes, const std::string& what)
{
    std::vector<StateValue> values;

    for (const auto& stored : StateBlock::check (bytes, what))
        values.push_back ({ stored.id, stored.text, stored.value });

    return values;
}

} // namespace nimbrel::render
