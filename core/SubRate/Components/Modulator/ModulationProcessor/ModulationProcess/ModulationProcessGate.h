#pragma once

#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessGate.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/TypedModulationProcess.h"
#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

namespace Corvane
{

/** The gate's state: the control value each lane held when it started. */
struct ModulationProcessGateSubRateParams : ModulationProcessBaseSubRateParams
{
    void CopyLane(int32_t destinationLane, int32_t sourceLane,
                  const ModulationProcessBaseSubRateParams& source) override;

    FloatLanes heldControl{};
};

static_assert(sizeof(ModulationProcessGateSubRateParams) <= ModulationProcessBaseSubRateParams::roomSize);
static_assert(alignof(ModulationProcessGateSubRateParams) <=
              ModulationProcessBaseSubRateParams::roomAlignment);

//==============================================================================
/** "Gate": compares a control value with a threshold and passes one of two values, each a fixed
    value, a source's value or the input. The control is a source or the input, read every update or
    held from the lane's start.
*/
class ModulationProcessGate : public TypedModulationProcess<ZelmProtocolMessage::ModulationProcessGate>
{
public:
    enum ControlSourceMode
    {
        controlSourceModeSource = 0,
        controlSourceModeInput = 1
    };

    enum OutputMode
    {
        outputModeFixedValue = 0,
        outputModeSourceValue = 1,
        outputModeInputValue = 2
    };

    /** The sources resolve in the slot's modulation scope, and each gets a row of its matrix. */
    explicit ModulationProcessGate(ServerObject* slot);

    ModulationProcessBaseSubRateParams* ConstructSubRateParams(void* room) override;
    void Start(const FloatLanes& input, const ModulationSourceData* data,
               ModulationProcessBaseSubRateParams* state, const IntLanes& laneMask) override;
    void Process(FloatLanes& output, const FloatLanes& input, const ModulationSourceData* data,
                 ModulationProcessBaseSubRateParams* state, const IntLanes& laneMask) override;

    /** Whether any of the three sources differs from voice to voice, whatever the modes. */
    bool UsesVoiceSources() override;

    using TypedModulationProcess::ReadFromMessage;
    using TypedModulationProcess::WriteToMessage;
    void WriteToMessage(ZelmProtocolMessage::ModulationProcessGate& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::ModulationProcessGate& message) override;

    ModulationSourceSelector& GetControlSource() { return controlSource; }
    BoolParameter& GetControlAtNoteOnOnlyParameter() { return controlAtNoteOnOnly; }
    IntParameter& GetControlSourceModeParameter() { return controlSourceMode; }
    IntParameter& GetThresholdParameter() { return threshold; }
    IntParameter& GetBelowModeParameter() { return belowMode; }
    ModulationSourceSelector& GetBelowSource() { return belowSource; }
    IntParameter& GetBelowFixedValueParameter() { return belowFixedValue; }
    IntParameter& GetAboveModeParameter() { return aboveMode; }
    ModulationSourceSelector& GetAboveSource() { return aboveSource; }
    IntParameter& GetAboveFixedValueParameter() { return aboveFixedValue; }

private:
    FloatLanes ReadControl(const FloatLanes& input, const ModulationSourceData* data);

    ModulationSourceSelector controlSource;
    BoolParameter controlAtNoteOnOnly;
    IntParameter controlSourceMode;
    IntParameter threshold;
    IntParameter belowMode;
    ModulationSourceSelector belowSource;
    IntParameter belowFixedValue;
    IntParameter aboveMode;
    ModulationSourceSelector aboveSource;
    IntParameter aboveFixedValue;
};

} // namespace Corvane
