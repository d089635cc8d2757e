#pragma once

#include "Parameter/Descriptors/Time/AttackDecayTimeParameterDescriptor.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessSmooth.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/TypedModulationProcess.h"

#include <array>

namespace Corvane
{

/** The smoothing's state: each lane's smoothed value, in double precision so that long times still
    move it.
*/
struct ModulationProcessSmoothSubRateParams : ModulationProcessBaseSubRateParams
{
    void CopyLane(int32_t destinationLane, int32_t sourceLane,
                  const ModulationProcessBaseSubRateParams& source) override;

    std::array<double, 4> smoothed{};
};

static_assert(sizeof(ModulationProcessSmoothSubRateParams) <= ModulationProcessBaseSubRateParams::roomSize);
static_assert(alignof(ModulationProcessSmoothSubRateParams) <=
              ModulationProcessBaseSubRateParams::roomAlignment);

//==============================================================================
/** "Smooth": follows the input with one time for rising ("Attack") and one for falling ("Decay"); in
    that time a lane covers all but 2^-4.6 (about 4 %) of a step. A time of 0 follows at once; a lane
    that starts begins at its input, without a glide.
*/
class ModulationProcessSmooth : public TypedModulationProcess<ZelmProtocolMessage::ModulationProcessSmooth>
{
public:
    /** updateInterval: the blocks one update of the owning processor stands for; it sets the ticks
        that the times count.
    */
    explicit ModulationProcessSmooth(int32_t updateInterval);

    ModulationProcessBaseSubRateParams* ConstructSubRateParams(void* room) override;
    void Start(const FloatLanes& input, const ModulationSourceData* data,
               ModulationProcessBaseSubRateParams* state, const IntLanes& laneMask) override;

    /** Moves the lanes of the mask toward the input; every lane outputs its smoothed value. */
    void Process(FloatLanes& output, const FloatLanes& input, const ModulationSourceData* data,
                 ModulationProcessBaseSubRateParams* state, const IntLanes& laneMask) override;

    using TypedModulationProcess::ReadFromMessage;
    using TypedModulationProcess::WriteToMessage;
    void WriteToMessage(ZelmProtocolMessage::ModulationProcessSmooth& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::ModulationProcessSmooth& message) override;

    IntParameter& GetAttackParameter() { return attack; }
    IntParameter& GetDecayParameter() { return decay; }
    AttackDecayTimeParameterDescriptor& GetTimeDescriptor() { return timeDescriptor; }

private:
    AttackDecayTimeParameterDescriptor timeDescriptor;
    IntParameter attack;
    IntParameter decay;
};

} // namespace Corvane
