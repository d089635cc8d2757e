/*
 * Answers a client's request for the values that modulation currently gives parameters and
 * modulation sources, read from the state that is sounding now. GetModulatedValuesAndSources finds
 * the sounding performance through the transition manager and resolves each requested object. It
 * then asks FindSoundingModulationContext for the state to read: a started voice's vector and
 * lane, else the track's or the performance's channel values. Once an active sounding performance
 * exists, the response holds one value per requested path and one per source specifier, in request
 * order, with 0 wherever nothing can be read.
 */
#include "API/Message/ObjectMessages.pb.h"
#include "API/Server/Server.h"
#include "Bank/ModelServices.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Performance/ZqjTransitionManager.h"
#include "Bank/Program/Program.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/Voices/ProgramVoice.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Voices/TimbreVoiceAllocator.h"
#include "Engine/EngineContext.h"
#include "Engine/Voices/SoundingVoiceVector.h"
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

// Ids up to the limit read output 0; above it, the id minus 2 masked to its low two bits picks the
// output: 319 gives 317 & 3 = 1, 320 gives 2, 321 gives 3, 322 wraps to 0.
int32_t OutputIndexOf(int32_t sourceId)
{
    return sourceId > lastSingleOutputSourceId ? (sourceId - 2) & 3 : 0;
}

float ControlPositionOfValue(Object& object)
{
    const ParameterDescriptor* descriptor = object.GetParameterDescriptor();
    // An object without a parameter descriptor reads as control position 0.
    return descriptor != nullptr ? descriptor->ValueToControlPosition(object.GetValue()) : 0.0f;
}
} // namespace

Object* Server::GetSoundingPerformance()
{
    ZqjTransitionManager* transitions = ZqjTransitionManagerOf(engineContext);
    // Null when the engine context has no transition manager.
    return transitions != nullptr ? transitions->GetSlotPerformance(transitions->GetCurrentSlot()) : nullptr;
}

// Picks the most specific sounding state for the patch, falling back step by step; the caller
// treats null data as nothing to read.
Server::SoundingContext Server::FindSoundingModulationContext(ServerObject& performance, ServerObject* patch)
{
    SoundingContext context;
    auto* programPatch = dynamic_cast<ProgramPatchBase*>(patch);
    Program* program = programPatch != nullptr ? programPatch->GetProgram() : nullptr;
    SoundingInstrumentTrackData* track = program != nullptr ? program->GetSoundingData() : nullptr;
    // With no program track behind the patch, only a performance that carries modulation data can
    // still supply channel values; anything else returns an empty context.
    if (track == nullptr)
    {
        if (auto* data = dynamic_cast<ModulationSourceData::PerformanceData*>(&performance))
            context.data = data->GetChannelValues(false);
        return context;
    }

    // The track's channel values stand unless a started voice is found, so every early return
    // below still yields readable data.
    context.data = track->GetChannelValues();
    auto* allocator = dynamic_cast<TimbreVoiceAllocator*>(track->GetAllocator());
    ProgramVoice* voice = allocator != nullptr ? allocator->FindSoundingVoice(*programPatch, false) : nullptr;
    if (voice == nullptr)
        return context;

    // A voice in a vector is read through the member that sounds in its lane now.
    const int32_t lane = voice->GetLane() & (SoundingVoiceVector::numLanes - 1);
    // A voice in a sounding vector is replaced by the vector's member in that lane; a member that
    // is not a ProgramVoice leaves the track values in place.
    if (const SoundingVoiceVector* vector = SoundingVoiceVector::From(voice->GetVoiceVector()))
    {
        voice = dynamic_cast<ProgramVoice*>(vector->GetVoice(lane));
        if (voice == nullptr)
            return context;
    }
    // Only a started voice with a vector switches the data to that vector and records the lane.
    if (voice->HasStarted() && voice->GetVoiceVector() != nullptr)
    {
        context.data = voice->GetVoiceVector();
        context.lane = lane;
    }
    return context;
}

void Server::GetModulatedValuesAndSources(
    const ZelmProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
    ZelmProtocolMessage::GetModulatedValuesAndSourcesResponse& response)
{
    auto* performance = dynamic_cast<ServerObject*>(GetSoundingPerformance());
    // Without an active sounding performance the response is left empty.
    if (performance == nullptr || !performance->IsActiveInEngine())
        return;

    // Resolves by id or by path text; an unset path case gives null. The intrusive_ptr holds a
    // reference, so the object stays usable after the map lock is released.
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
        // An unresolved path still adds 0, keeping values aligned with the request's paths.
        float value = 0.0f;
        if (const boost::intrusive_ptr<Object> object = resolve(path))
        {
            auto* parameter = dynamic_cast<ServerObject*>(object.get());
            ServerObject* owner = parameter != nullptr ? parameter->GetParentObject() : nullptr;
            // Only a modulatable parameter with a parent is read per voice; other objects, and
            // parameters with no sounding data, get the control position of their stored value.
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
        // Stays 0 unless the reference resolves, the source exists in its modulation scope and
        // sounding data is found.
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
