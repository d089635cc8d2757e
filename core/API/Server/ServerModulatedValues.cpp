#include "API/Message/ObjectMessages.pb.h"
#include "API/Server/Server.h"
#include "Object/CurrentObjectMap.h"
#include "Parameter/ParameterDescriptor.h"
#include "Parameter/Signal/ModulationSourceData.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"

#include <boost/intrusive_ptr.hpp>

namespace Corvane
{

namespace
{
/** Source ids above this name one of four outputs of their source. */
constexpr int32_t lastSingleOutputSourceId = 318;

int32_t OutputIndexOf(int32_t sourceId)
{
    return sourceId > lastSingleOutputSourceId ? (sourceId - 2) & 3 : 0;
}

float ControlPositionOfValue(Object& object)
{
    const ParameterDescriptor* descriptor = object.GetParameterDescriptor();
    return descriptor != nullptr ? descriptor->ValueToControlPosition(object.GetValue()) : 0.0f;
}
} // namespace

Server::SoundingContext Server::FindSoundingModulationContext(ServerObject& performance, ServerObject*)
{
    SoundingContext context;
    if (auto* data = dynamic_cast<ModulationSourceData::PerformanceData*>(&performance))
        context.data = data->GetChannelValues(false);
    return context;
}

void Server::GetModulatedValuesAndSources(
    const ZelmProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
    ZelmProtocolMessage::GetModulatedValuesAndSourcesResponse& response)
{
    auto* performance = dynamic_cast<ServerObject*>(GetSoundingPerformance());
    if (performance == nullptr || !performance->IsActiveInEngine())
        return;

    const auto resolve = [this](const ZelmProtocolMessage::ObjectPath& path) -> boost::intrusive_ptr<Object>
    {
        switch (path.object_path_type_case())
        {
        case ZelmProtocolMessage::ObjectPath::kId:
        {
            auto lock = CurrentObjectMap::GetInstance()->Lock();
            return FindObjectById(path.id());
        }
        case ZelmProtocolMessage::ObjectPath::kPath:
            return FindObjectAtPath(path.path());
        default:
            return nullptr;
        }
    };

    for (const ZelmProtocolMessage::ObjectPath& path : request.object_path())
    {
        float value = 0.0f;
        if (const boost::intrusive_ptr<Object> object = resolve(path))
        {
            auto* parameter = dynamic_cast<ServerObject*>(object.get());
            ServerObject* owner = parameter != nullptr ? parameter->GetParentObject() : nullptr;
            const SoundingContext context =
                parameter != nullptr && owner != nullptr && object->IsModulatable()
                    ? FindSoundingModulationContext(*performance, parameter->GetEnclosingPatch())
                    : SoundingContext{};
            value = context.data != nullptr
                        ? owner->GetVoiceControlPosition(parameter, context.data, context.lane)
                        : ControlPositionOfValue(*object);
        }
        response.add_object_value(value);
    }

    for (const auto& specifier : request.mod_source_specifier())
    {
        float value = 0.0f;
        const boost::intrusive_ptr<Object> object = resolve(specifier.reference_path());
        if (auto* reference = dynamic_cast<ServerObject*>(object.get()))
        {
            const SoundingContext context =
                FindSoundingModulationContext(*performance, reference->GetEnclosingPatch());
            ModulationSource* source = ModulationContext::GetModulationSource(reference->GetModulationScope(),
                                                                              specifier.mod_source());
            if (source != nullptr && context.data != nullptr)
                value = source->GetValue(context.data,
                                         OutputIndexOf(specifier.mod_source()))[LaneIndex(context.lane)];
        }
        response.add_mod_source_value(value);
    }
}

} // namespace Corvane
