#pragma once

// Ardour as a host, run the way a new user meets it: its own programs, a HOME
// of its own that is thrown away afterwards, the plug-in found by Ardour's own
// VST3 scanner, sessions driven by ardour_session.lua through ardour7-lua.

#include "build_paths.h"
#include "child_process.h"
#include "file_bytes.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

// Runs a program with extra environment variables, its output appended to a
// log; with a time limit, a program still running then is killed (timedOut).
inline testsupport::ChildResult runProgram (std::vector<std::string> arguments,
                                            const std::map<std::string, std::string>& extraEnvironment,
                                            const std::string& logPath, double timeLimitSeconds = 0.0)
{
    testsupport::ChildOptions options;
    options.environment = extraEnvironment;
    options.logPath = logPath;
    options.timeLimitSeconds = timeLimitSeconds;
    return testsupport::runChild (std::move (arguments), options);
}

class ArdourHost
{
public:
    // The folder holds HOME, the session, the signals and every file Ardour writes.
    explicit ArdourHost (const fs::path& folderToUse)
        : folder (folderToUse), home (folder / "home"), work (folder / "work")
    {
        fs::create_directories (home / ".vst3");
        fs::create_directories (home / ".config/ardour7/export");
        fs::create_directories (work);
        fs::copy (buildpaths::bundle, home / ".vst3/Nimbrel.vst3", fs::copy_options::recursive);
        // The factory presets where scripts/install.sh puts them.
        fs::create_directories (home / ".vst3/presets/TOVU");
        fs::copy (buildpaths::factoryPresets, home / ".vst3/presets/TOVU/Nimbrel", fs::copy_options::recursive);
        // The LV2 bundle and its presets where scripts/install.sh puts them.
        fs::create_directories (home / ".lv2");
        fs::copy (buildpaths::lv2Bundle, home / ".lv2/Nimbrel.lv2", fs::copy_options::recursive);
        fs::copy (buildpaths::lv2Presets, home / ".lv2/Nimbrel-presets.lv2", fs::copy_options::recursive);
        writeExportPreset();
    }

    const fs::path& workFolder() const { return work; }
    std::string logPath() const { return (folder / "ardour.log").string(); }

    // Ardour reads its VST3 cache only once it has made its own configuration:
    // a first session comes first, then the scanner.
    void scanPlugin()
    {
        runStep ("prime", {});

        const auto scan = runProgram ({ ARDOUR_VST3_SCANNER, "--quiet", (home / ".vst3/Nimbrel.vst3").string() },
                                      { { "HOME", home.string() }, { "LD_LIBRARY_PATH", ARDOUR_LIBRARY_DIR } },
                                      logPath());

        if (scan.exitCode != 0)
            throw std::runtime_error ("ardour-vst3-scanner failed, see " + logPath());
    }

    // Runs one step of the session script and returns its results. Ardour 7.3's
    // headless sessions abort now and then by themselves (heap corruption inside
    // Ardour, seen with no plug-in in the session at all); a step that Ardour
    // aborts is run again from the same starting point, and the count is kept.
    // A step still running after stepTimeLimitSeconds has hung (Ardour froze
    // once loading a preset): it is killed and fails, and is not run again.
    std::map<std::string, std::string> runStep (const std::string& step,
                                                const std::map<std::string, std::string>& settings,
                                                const std::vector<fs::path>& madeByStep = {})
    {
        for (int attempt = 1;; ++attempt)
        {
            auto environment = settings;
            environment["HOME"] = home.string();
            environment["NIMBREL_WORK"] = work.string();
            environment["NIMBREL_STEP"] = step;

            const auto resultsPath = work / ("results-" + step + ".txt");
            fs::remove (resultsPath);

            const auto run = runProgram ({ ARDOUR_LUA, buildpaths::ardourSessionScript }, environment, logPath(),
                                         stepTimeLimitSeconds);
            auto results = readResults (resultsPath);

            if (run.timedOut)
                throw std::runtime_error ("Ardour step '" + step + "' hung and was killed after "
                                          + std::to_string ((int) stepTimeLimitSeconds) + " s, see " + logPath());

            if (! run.killedBySignal && run.exitCode == 0 && results["done"] == step)
                return results;

            if (! run.killedBySignal || attempt == maxAttempts)
                throw std::runtime_error ("Ardour step '" + step + "' failed (exit " + std::to_string (run.exitCode)
                                          + "), see " + logPath());

            ++abortsByStep[step];

            for (const auto& made : madeByStep)
                fs::remove_all (work / made);
        }
    }

    // Runs a step with the queue logger (tests/daw/queue_logger.cpp) in the
    // place of Nimbrel's module inside the installed bundle: Ardour loads the
    // bundle it scanned, and the logger loads the real module and writes down
    // every parameter change Ardour hands it, to the file returned. The
    // logger keeps the module's time stamp, so Ardour's scan cache still holds,
    // and the real module is put back however the step ends.
    std::pair<std::map<std::string, std::string>, fs::path> runLoggedStep (const std::string& step,
                                                                           std::map<std::string, std::string> settings,
                                                                           const std::vector<fs::path>& madeByStep = {})
    {
        const auto installed = home / ".vst3/Nimbrel.vst3/Contents/x86_64-linux/Nimbrel.so";
        const auto real = folder / "Nimbrel-real.so";
        const auto log = work / ("queues-" + step + ".txt");
        const auto stamp = fs::last_write_time (installed);
        fs::rename (installed, real);
        fs::copy_file (buildpaths::queueLogger, installed);
        fs::last_write_time (installed, stamp);

        struct PutBack
        {
            fs::path real, installed;
            fs::file_time_type stamp;
            ~PutBack()
            {
                std::error_code ignored;
                fs::remove (installed, ignored);
                fs::rename (real, installed, ignored);
                fs::last_write_time (installed, stamp, ignored);
            }
        } putBack { real, installed, stamp };

        settings["NIMBREL_LOGGED_MODULE"] = real.string();
        settings["NIMBREL_QUEUE_LOG"] = log.string();
        return { runStep (step, settings, madeByStep), log };
    }

    std::map<std::string, int> abortsByStep;
    static constexpr int maxAttempts = 8;
    // Far beyond any step's run on a slow machine: only a hung Ardour meets it.
    static constexpr double stepTimeLimitSeconds = 120.0;

private:
    static std::map<std::string, std::string> readResults (const fs::path& path)
    {
        std::map<std::string, std::string> results;
        std::ifstream file (path);

        for (std::string line; std::getline (file, line);)
            if (const auto equals = line.find ('='); equals != std::string::npos)
                results[line.substr (0, equals)] = line.substr (equals + 1);

        return results;
    }

    // Ardour's own float WAV format (BWAV 32float), named on nothing but the label.
    void writeExportPreset() const
    {
        std::ofstream (home / ".config/ardour7/export/nimbrel-float.preset")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<ExportPreset id=\"9b1b7a3e-5a2c-4d7e-8f3b-1c2d3e4f5a6b\" name=\"Nimbrel float\">\n"
               "  <ExportFormat id=\"20b4ab09-6452-4cb3-bd66-b921cdbd2942\"/>\n"
               "  <ExportFilename>\n"
               "    <Field name=\"label\" enabled=\"1\"/>\n"
               "    <Field name=\"session\" enabled=\"0\"/>\n"
               "    <Field name=\"snapshot\" enabled=\"0\"/>\n"
               "    <Field name=\"timespan\" enabled=\"0\"/>\n"
               "    <Field name=\"revision\" enabled=\"0\"/>\n"
               "    <Field name=\"time\" enabled=\"0\" value=\"T_None\"/>\n"
               "    <Field name=\"date\" enabled=\"0\" value=\"D_None\"/>\n"
               "  </ExportFilename>\n"
               "</ExportPreset>\n";
    }

    fs::path folder, home, work;
};
