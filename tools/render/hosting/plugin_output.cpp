/*
 * Decides at build time whether stderr is silenced around plug-in code.
 */
#include "hosting/plugin_output.h"

#ifndef NIMBREL_SANITIZED
 #define NIMBREL_SANITIZED 0
#endif

namespace nimbrel::render
{

PluginOutputSilenced::PluginOutputSilenced() : QuietStderr (! NIMBREL_SANITIZED) {}

} // namespace nimbrel::render
