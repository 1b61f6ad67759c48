#include "state/state_check.h"

#include "cli/render_parameters.h"
#include "messages/quoting.h"
#include "messages/render_error.h"

// The state block's reader, with its XML and private-tree checks, is written
// against the names above unqualified and includes them by their bare file
// names (the CMake file puts their folders on this unit's include path).
using namespace nimbrel::render;
#include "../state_block.h"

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
