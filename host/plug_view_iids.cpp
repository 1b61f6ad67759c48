// The interface IDs of the VST3 editor view and of Linux's run loop, for the
// programs that host the plug-in's editor (nimbrel_run_loop_frame): the host
// harness itself defines only those of the component and the controller.
#include "pluginterfaces/gui/iplugview.h"

namespace Steinberg
{
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)

namespace Linux
{
DEF_CLASS_IID (IEventHandler)
DEF_CLASS_IID (ITimerHandler)
DEF_CLASS_IID (IRunLoop)
} // namespace Linux
} // namespace Steinberg
