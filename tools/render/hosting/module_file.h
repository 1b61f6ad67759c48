#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>

namespace nimbrel::render
{

// Where a VST3 bundle keeps its module for this machine, as JUCE's hosting
// looks for it: Contents/x86_64-linux/<the bundle's name>.so.
inline constexpr const char* moduleFolder = "Contents/x86_64-linux";

// The loader maps a module's segments as its headers place them, and a
// segment that lies past the end of a file cut short faults (SIGBUS) when it
// is touched, long after dlopen has answered. So a module is checked before
// it is loaded: an ELF shared object for x86-64 whose headers and segments
// all lie within the file. `read` fills `into` with `size` bytes from
// `offset`, or answers false. What is wrong, in a message's words ("is cut
// short: ..."), or nothing.
using ReadBytes = std::function<bool (std::uint64_t offset, void* into, size_t size)>;
std::string elfModuleProblem (const ReadBytes& read, std::uint64_t fileSize);

// The same of the bundle's module, from the folder down: a bundle that is no
// folder, a folder that cannot be read, no module for this machine, a module
// named after another bundle, an empty or foreign file. Throws a RenderError,
// `failure` and what is wrong, naming the module by its place in the bundle.
void checkBundleModule (const juce::File& bundle, const std::string& failure);

} // namespace nimbrel::render
