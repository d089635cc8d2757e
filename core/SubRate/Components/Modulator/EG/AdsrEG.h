#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/Modulator/EG/ADSR.pb.h"
#include "SubRate/Components/Modulator/EG/EGBase.h"

namespace Corvane
{

/** "ADSR": the classic envelope on the envelope engine. It shows attack and decay times and curves,
    the sustain level and the release time and curve; the rest is fixed so that the attack rises from
    0 to full level, the decay falls to the sustain level and the slope never runs.
*/
class AdsrEG : public StorableServerObject<ZelmProtocolMessage::ADSR, EGBase, false>
{
public:
    AdsrEG(int32_t updateInterval, bool withNoteOnSwitch, const char* objectName = "ADSR",
           bool bipolar = true, const Descriptors& descriptors = DefaultDescriptors());

    std::string GetTypeName() override;

    /** The engine's reset, then the shown and the fixed parameters at their values. */
    void ResetToDefaults() override;

    /** The decay aims at the sustain level. */
    float EvaluateStageLevel(int32_t stage, const ModulationSourceData* data, int32_t lane) override;

    /** The end of the decay enters sustain directly. */
    void AdvanceStage(const ModulationSourceData* data, EGSubRateParams* state, int32_t lane) override;

    /** Always 0. */
    float GetStartLevel(const ModulationSourceData* data, int32_t lane) override;

    /** Always full level. */
    float GetAttackLevel(const ModulationSourceData* data, int32_t lane) override;

    /** Fields 1 to 8; the analog envelope's fields stay empty. */
    void WriteToMessage(ZelmProtocolMessage::ADSR& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::ADSR& message) override;
};

} // namespace Corvane
