#pragma once

#include "messages/quiet_stderr.h"

namespace nimbrel::render
{

// While a plug-in module is loaded, asked for its classes, instantiated or
// destroyed, whatever it prints on stderr goes to /dev/null: another vendor's
// module, or its framework's warnings, must not break the tool's one-line
// messages. In a sanitizer build (NIMBREL_SANITIZED) nothing is silenced:
// the sanitizers' reports go to stderr too, and must be seen.
class PluginOutputSilenced : QuietStderr
{
public:
    PluginOutputSilenced();
};

} // namespace nimbrel::render
