/*
 * Builds a voice's output stage. The constructor adds level, pan, mute, solo and, when asked,
 * random pan as children, and the message methods write and read the same fields. ProcessVoices
 * turns the parameters' modulated per-lane values, and the vector's random positions, output gains
 * and spread, into gains and a matrix through PanLaw4. ProcessVoice narrows that to one voice's
 * lane through a one-lane mask and side vector. ComputeGains is a scalar path on lane 0 through
 * PanLaw. Routing reads the mixer slot from the track's sounding data.
 */
#include "SubRate/Components/PanOutput/PanOutput.h"

#include "Engine/Voices/SoundingVoiceVector.h"
#include "Parameter/Descriptors/Gain/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Static/PerformanceDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Components/PanOutput/PanOutputRouting.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// Only 1 selects the balance. Every other value, 0 included, is a mono source on the left input,
// so monoRightPanLaw is never chosen here.
int32_t PanLawFor(int32_t stereoSource)
{
    return stereoSource == 1 ? stereoBalancePanLaw : monoLeftPanLaw;
}

} // namespace

PanOutput::PanOutput(const char* name, bool withRandomPan)
    : StorableServerObject(name)
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    AddParameter(level, "Level", &PerformanceDescriptors::Get().panOutputLevel, Value(0));
    // Without random pan, the parameter is only initialised and is not added as a child.
    // HasRandomPan, which tests its parent, is then false, and the message methods skip it.
    if (withRandomPan)
        AddParameter(randomPan, "Random Pan", &shared.boolModulatable, Value(0));
    else
        randomPan.Initialise("Pan random (unused)", &shared.boolModulatable, Value(0), 1);
    AddParameter(pan, "Pan", &shared.pan, Value(0));
    AddParameter(mute, "Mute", &shared.boolModulatable, Value(0));
    AddParameter(solo, "Solo", &shared.boolFixed, Value(0));
}

//==============================================================================
void PanOutput::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    // The base class handles the change first. This override only adds the link between random pan
    // and "Pan".
    StorableServerObject::ChildValueChanged(child, changeMode);
    // "Pan" is enabled only while random pan is off, because a random position replaces it per
    // voice.
    if (child == &randomPan)
        pan.SetEnabled(randomPan.GetIntValue() == 0);
}

void PanOutput::WriteToMessage(ZelmProtocolMessage::PanOutput& message)
{
    ZelmProtocolMessage::Pan& panMessage = *message.mutable_pan();
    // This guard matches ReadFromMessage, so an output without random pan neither writes nor reads
    // the switch.
    if (HasRandomPan())
        randomPan.CopyToBoolParameterMessage(*panMessage.mutable_random());
    pan.CopyToFloatParameterMessage(*panMessage.mutable_pan_signed_percent());
    level.CopyToFloatParameterMessage(*message.mutable_level_db());
    mute.CopyToBoolParameterMessage(*message.mutable_mute());
    solo.CopyToBoolParameterMessage(*message.mutable_solo());
}

void PanOutput::ReadFromMessage(const ZelmProtocolMessage::PanOutput& message)
{
    const ZelmProtocolMessage::Pan& panMessage = message.pan();
    // A stored random switch means nothing to an output without one.
    if (HasRandomPan())
        randomPan.CopyFromBoolParameterMessage(panMessage.random());
    pan.CopyFromFloatParameterMessage(panMessage.pan_signed_percent());
    level.CopyFromFloatParameterMessage(message.level_db());
    mute.CopyFromBoolParameterMessage(message.mute());
    solo.CopyFromBoolParameterMessage(message.solo());
}

void PanOutput::ClearModulations()
{
    // All five parameters are cleared, randomPan included even when it is not a child. Setting
    // zero children removes each modulation routing.
    for (ModulatableIntParameterBase* parameter :
         std::initializer_list<ModulatableIntParameterBase*>{&level, &pan, &randomPan, &mute, &solo})
        parameter->SetNumChildren(0);
}

//==============================================================================
void PanOutput::ProcessVoices(const SoundingVoiceVector* voices, const FloatLanes& sides, FloatLanes& gains,
                              PanMatrixLanes& matrix, int32_t stereoSource, bool isEnabled, bool soloActive,
                              const IntLanes& laneMask)
{
    const std::array<int32_t, 4> random = randomPan.GetModulatedValues(voices);
    const FloatLanes positions = pan.GetScaledModulatedValues(voices, AllLanes(1.0f));
    const FloatLanes levels =
        MinusInfinityGainDecibelParameterDescriptor::ParameterToLinearGainPerVoice(level, voices);
    const std::array<int32_t, 4> muted = mute.GetModulatedValues(voices);
    const bool soloed = solo.GetIntValue() != 0;

    const FloatLanes randomPositions = voices != nullptr ? voices->GetRandomPanValues() : FloatLanes{};
    const FloatLanes voiceGains = voices != nullptr ? voices->GetVoiceOutputGains() : AllLanes(1.0f);
    const float spread = voices != nullptr ? voices->GetSpreadFactor() : 0.0f;

    FloatLanes position{};
    FloatLanes gain{};
    for (size_t lane = 0; lane < gain.size(); ++lane)
    {
        // Random pan replaces only "Pan"; the unison spread is still added. For example, with pan
        // 0.2, spread 0.5 and side -1, the position is -0.3. Limiting to -1..+1 happens later,
        // inside PanLaw4.
        position[lane] = (random[lane] != 0 ? randomPositions[lane] : positions[lane]) + spread * sides[lane];
        // Solo takes precedence over mute. While any solo is active, an output that is not soloed
        // is silent even if unmuted, and a soloed one sounds even if muted.
        const bool silent = !isEnabled || (soloActive ? !soloed : muted[lane] != 0);
        gain[lane] = silent ? 0.0f : levels[lane] * voiceGains[lane];
    }
    // PanLaw4 limits position in place, and position is a local copy, so nothing outside this call
    // is changed.
    const PanMatrixLanes computed = PanLaw4(PanLawFor(stereoSource), position, gain);

    for (size_t lane = 0; lane < gain.size(); ++lane)
    {
        // Lanes outside the mask keep their earlier gains and matrix entries. This lets a caller
        // fill a shared vector lane by lane.
        if (laneMask[lane] == 0)
            continue;
        gains[lane] = gain[lane];
        for (size_t entry = 0; entry < matrix.size(); ++entry)
            matrix[entry][lane] = computed[entry][lane];
    }
}

void PanOutput::ProcessVoice(Voice& voice, FloatLanes& gains, PanMatrixLanes& matrix, int32_t stereoSource,
                             bool isEnabled, bool soloActive)
{
    // Masking with 3 keeps the index within the four lanes whatever number the voice reports.
    const auto lane = static_cast<size_t>(voice.GetLane() & 3);
    gains[lane] = 0.0f;
    FloatLanes sides{};
    sides[lane] = static_cast<float>(voice.GetSpreadSide());
    IntLanes mask{};
    // Only this lane is written back. The other lanes have side 0 and are computed, but their
    // results are dropped by the mask.
    mask[lane] = -1;
    ProcessVoices(SoundingVoiceVector::From(voice.GetVoiceVector()), sides, gains, matrix, stereoSource,
                  isEnabled, soloActive, mask);
}

void PanOutput::ComputeGains(const ModulationSourceData* voices, float& gain, StereoGainMatrix& matrix,
                             int32_t stereoSource, bool isEnabled, bool soloActive)
{
    // The scalar path takes mute from lane 0 of its modulated values. Solo is read unmodulated, as
    // it is in ProcessVoices.
    const bool silenced = soloActive ? solo.GetIntValue() == 0 : mute.GetModulatedValues(voices)[0] != 0;
    gain = isEnabled && !silenced
               ? MinusInfinityGainDecibelParameterDescriptor::ParameterToLinearGain(level, voices)
               : 0.0f;
    // This uses only lane 0 of the scaled pan. It adds no spread and no random position.
    const float position = pan.GetScaledModulatedValues(voices, AllLanes(1.0f))[0];
    matrix = PanLaw(PanLawFor(stereoSource), position, gain);
}

void PanOutput::GetOutputRouting(const PanOutputRouting& data, int32_t& kind, int32_t& channel) const
{
    kind = 0;
    // The kind is always 0, and the channel comes from the sounding data.
    channel = GetOutputChannel(data);
}

int32_t PanOutput::GetOutputChannel(const PanOutputRouting& data) const
{
    // Only the slot's low byte counts, so slot 0x1A3 gives channel 0xA3.
    return data.GetMixerChannelSlot() & 0xFF;
}

} // namespace Corvane
