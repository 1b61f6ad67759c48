#pragma once

#include "hosting/host_lane.h"

#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <vector>

namespace nimbrel::render
{

// The parameter changes of one block, as a host hands them to the plug-in's
// process call: one queue of points with sample offsets for each automated
// parameter. The host keeps these objects on its own; their reference counts
// are never the plug-in's to end.
class HostParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    class Queue final : public Steinberg::Vst::IParamValueQueue
    {
    public:
        explicit Queue (Steinberg::Vst::ParamID id) : parameterId (id) {}

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return parameterId; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return (Steinberg::int32) points.size(); }
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                                Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32&) override;

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::Vst::ParamID parameterId;
        std::vector<QueuePoint> points;
    };

    // One queue for each of these parameters, in this order.
    explicit HostParameterChanges (const std::vector<Steinberg::Vst::ParamID>& ids);

    Queue& queue (size_t index) { return queues[index]; }

    // Queues with no points are left out of what the plug-in sees.
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&, Steinberg::int32&) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<Queue> queues;
};

} // namespace nimbrel::render
