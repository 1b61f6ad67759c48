#pragma once

#include <string>

namespace nimbrel::render
{

// A plug-in's code runs inside the tool's process, and may end it: a module
// whose constructor calls exit(0) while it is loaded, or one that crashes
// while it loads or makes its instance. Neither may end a run (or a batch,
// which loads the plug-in once itself before its renders) without a word,
// and exit status 0 must mean that an output was written.

// Called first in the program: from here on an exit that the program does
// not make itself, whoever calls it, ends the run with one line and status 1.
void guardAgainstForeignExits();

// The program's own end, just before it returns its status.
void programEndsItself();

// While one lives, the plug-in's code is running: an exit it makes, or a
// crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT), gives the line
// "nimbrel-render: FAILURE: it crashed while STEP (SIGSEGV); nothing was
// written" (or "it ended the program while STEP") and status 1. A crash
// handler already installed (a sanitizer's, which reports it) is left in place.
class PluginCodeWatch
{
public:
    PluginCodeWatch (const std::string& failure, const char* step);
    ~PluginCodeWatch();

    PluginCodeWatch (const PluginCodeWatch&) = delete;
    PluginCodeWatch& operator= (const PluginCodeWatch&) = delete;
};

} // namespace nimbrel::render
