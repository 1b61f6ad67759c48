#pragma once

// An instance of the built module as a host makes one, with the parameter
// moves and readings the host-side state tests make of it, and the fixture
// files: what those tests share.

#include "block_format.h"
#include "build_paths.h"
#include "file_bytes.h"
#include "hosted_instance.h"
#include "little_endian.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace statetest
{

using namespace Steinberg;

constexpr const char* privateSectionTag = "JUCEPrivateData";

struct HostedNimbrel : vst3host::HostedInstance
{
    explicit HostedNimbrel (std::string hostName = vst3host::HostApplication::defaultName)
        : HostedInstance (std::move (hostName))
    {
        for (const auto& info : plugin.getParameterInfos())
            ids.push_back (info.id);
    }

    // Moves the parameters as hosts do: automation in one processed block.
    void automate (const std::vector<std::pair<int, double>>& normalisedValues)
    {
        vst3host::ParameterChanges changes;

        for (const auto& [index, value] : normalisedValues)
            changes.addChange (ids[(size_t) index], 0, value);

        std::vector<float> left (64), right (64);
        float* channels[] { left.data(), right.data() };

        plugin.setupProcessing (48000.0, 64);
        plugin.setActive (true);
        plugin.process (channels, 2, 64, &changes);
        plugin.setActive (false);
    }

    // What the controller shows for parameter `row`: its text, read back as a number.
    double shown (int row) const
    {
        Vst::String128 text {};
        const auto id = ids[(size_t) row];
        plugin.controller->getParamStringByValue (id, plugin.controller->getParamNormalized (id), text);
        return std::stod (vst3host::toUtf8 (text));
    }

    double normalised (int index) const { return plugin.controller->getParamNormalized (ids[(size_t) index]); }

    std::vector<Vst::ParamID> ids;   // rate, depth, harmony, mix, then the bypass switch
};

constexpr int bypassIndex = numRows;

// The component state ("Comp" chunk) of a .vstpreset file: "VST3", a version,
// the class ID, the offset of the chunk list; the list holds "List", a count
// and per chunk its ID, offset and size, all little-endian.
inline Block componentStateOfPreset (const std::string& path)
{
    const Block bytes = testsupport::readFileBytes (path);

    const auto number = [&bytes, &path] (size_t at, int size)
    {
        if (at + (size_t) size > bytes.size())
            throw std::runtime_error (path + ": cut short");

        return (size_t) testsupport::readLittleEndian (bytes, at, size);
    };

    const auto list = number (40, 8);

    for (size_t i = 0, count = number (list + 4, 4); i < count; ++i)
    {
        const auto entry = list + 8 + 20 * i;

        if (std::string (bytes.begin() + (long) entry, bytes.begin() + (long) entry + 4) == "Comp")
            return Block (bytes.begin() + (long) number (entry + 4, 8),
                          bytes.begin() + (long) (number (entry + 4, 8) + number (entry + 12, 8)));
    }

    throw std::runtime_error (path + ": no component state");
}

inline Block fixture (const char* name)
{
    return testsupport::readFileBytes (std::string (buildpaths::stateFixtures) + "/" + name);
}

inline std::string textOfSaved (const Block& state)
{
    return std::string (state.begin() + 8, state.begin() + 8 + (long) littleEndian32 (state, 4));
}

} // namespace statetest
