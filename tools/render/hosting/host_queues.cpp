/*
 * Shows the plug-in one block's parameter points through the VST3 queue interfaces, for reading
 * only. The renderer fills each queue's points through queue(); the plug-in then asks for the
 * count, a queue by index and its points by index. Both views skip empty queues, so count and
 * index agree as long as the points stay unchanged during the call.
 */
#include "hosting/host_queues.h"

namespace nimbrel::render
{

using namespace Steinberg;

tresult PLUGIN_API HostParameterChanges::Queue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || index >= (int32) points.size())
        return kResultFalse;

    sampleOffset = points[(size_t) index].offset;
    value = points[(size_t) index].normalised;
    return kResultTrue;
}

tresult PLUGIN_API HostParameterChanges::Queue::addPoint (int32, Vst::ParamValue, int32&)
{
    return kResultFalse;    // the plug-in reads these queues; it does not write them
}

tresult PLUGIN_API HostParameterChanges::Queue::queryInterface (const TUID _iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (_iid, FUnknown::iid) || FUnknownPrivate::iidEqual (_iid, Vst::IParamValueQueue::iid))
    {
        *obj = static_cast<Vst::IParamValueQueue*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

// The vector grows only here, so the queue pointers handed out later are not moved by a
// reallocation.
HostParameterChanges::HostParameterChanges (const std::vector<Vst::ParamID>& ids)
{
    for (const auto id : ids)
        queues.emplace_back (id);
}

int32 PLUGIN_API HostParameterChanges::getParameterCount()
{
    int32 count = 0;

    for (const auto& queue : queues)
        count += queue.points.empty() ? 0 : 1;

    return count;
}

Vst::IParamValueQueue* PLUGIN_API HostParameterChanges::getParameterData (int32 index)
{
    // The index counts only queues with points: where four queues hold 0, 3, 0 and 2 points, index
    // 1 gives the fourth. An index out of range ends at the null below.
    for (auto& queue : queues)
        if (! queue.points.empty() && index-- == 0)
            return &queue;

    return nullptr;
}

Vst::IParamValueQueue* PLUGIN_API HostParameterChanges::addParameterData (const Vst::ParamID&, int32& index)
{
    index = -1;
    return nullptr;
}

tresult PLUGIN_API HostParameterChanges::queryInterface (const TUID _iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (_iid, FUnknown::iid) || FUnknownPrivate::iidEqual (_iid, Vst::IParameterChanges::iid))
    {
        *obj = static_cast<Vst::IParameterChanges*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

} // namespace nimbrel::render
