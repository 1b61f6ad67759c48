#pragma once

namespace nimbrel::render
{

// While a plug-in module is loaded, asked for its classes, instantiated or
// destroyed, whatever it prints on stderr goes to /dev/null: another vendor's
// module, or its framework's warnings, must not break the tool's one-line
// messages. The tool's own lines are printed outside these scopes.
// In a sanitizer build (NIMBREL_SANITIZED) nothing is silenced: the
// sanitizers' reports go to stderr too, and must be seen.
class PluginOutputSilenced
{
public:
    PluginOutputSilenced();
    ~PluginOutputSilenced();

    PluginOutputSilenced (const PluginOutputSilenced&) = delete;
    PluginOutputSilenced& operator= (const PluginOutputSilenced&) = delete;

private:
    int saved = -1;
};

} // namespace nimbrel::render
