/*
 * Gives each render test a folder of its own, a way to run the renderer as a separate process and
 * an exact comparison of audio. SetUp creates the folder and keeps its path, which path() and
 * filesInFolder() build on until TearDown drops the folder, so a derived fixture with its own
 * SetUp has to call this one first. render() puts the command line together and returns the run's
 * result, whose exit code and output texts the tests then check.
 */
#pragma once

#include "audio_fixtures.h"
#include "temporary_folder.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Each test works in a fresh folder of its own, removed afterwards.
class RenderTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        scratch = std::make_unique<testsupport::TemporaryFolder> ("nimbrel-render-test");
        folder = scratch->path.string();
    }

    void TearDown() override { scratch.reset(); }

    std::string path (const std::string& name) const { return folder + "/" + name; }

    // The renderer with the built bundle named explicitly, as in the README,
    // unless the case names a --plugin of its own (it may be given once).
    RunResult render (const std::vector<std::string>& arguments) const
    {
        // The tool comes first, then the default bundle if the case named none, then the case's
        // own arguments in their order, so input and output paths stay last.
        std::vector<std::string> command { buildpaths::render };

        if (std::find (arguments.begin(), arguments.end(), "--plugin") == arguments.end())
            command.insert (command.end(), { "--plugin", buildpaths::bundle });

        command.insert (command.end(), arguments.begin(), arguments.end());
        return runTool (command);
    }

    std::set<std::string> filesInFolder() const { return filesIn (folder); }

    static std::set<std::string> filesIn (const std::string& place)
    {
        std::set<std::string> names;

        // opendir gives null for a folder it cannot open, and the result is then an empty set,
        // just as for an empty folder.
        if (auto* dir = ::opendir (place.c_str()))
        {
            while (auto* entry = ::readdir (dir))
                if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                    names.insert (entry->d_name);

            ::closedir (dir);
        }

        return names;
    }

    std::unique_ptr<testsupport::TemporaryFolder> scratch;
    std::string folder; // scratch's path
};

// Sample for sample, bit for bit; on failure the first difference is shown.
inline ::testing::AssertionResult sameSamples (const AudioData& actual, const AudioData& expected)
{
    // Equal shapes are settled first because the loops below index both signals with the counts of
    // actual.
    if (actual.numChannels() != expected.numChannels() || actual.numSamples() != expected.numSamples())
        return ::testing::AssertionFailure() << "shape " << actual.numChannels() << " x " << actual.numSamples()
                                             << ", expected " << expected.numChannels() << " x " << expected.numSamples();

    // Comparing bytes is stricter than ==: 0.0 and -0.0 count as different, while two NaNs with
    // the same bits count as equal.
    for (int c = 0; c < actual.numChannels(); ++c)
        for (int n = 0; n < actual.numSamples(); ++n)
            if (std::memcmp (&actual.channels[(size_t) c][(size_t) n], &expected.channels[(size_t) c][(size_t) n], sizeof (float)) != 0)
                return ::testing::AssertionFailure() << "channel " << c << " sample " << n << ": "
                                                     << actual.channels[(size_t) c][(size_t) n] << ", expected "
                                                     << expected.channels[(size_t) c][(size_t) n];

    return ::testing::AssertionSuccess();
}
