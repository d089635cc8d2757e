#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/PanOutput/PanLaws.h"
#include "SubRate/Components/PanOutput/PanOutput.pb.h"

#include <cstdint>

namespace Corvane
{

class PanOutputRouting;
class SoundingVoiceVector;
class Voice;

/** The last stage of a patch's voices: "Level", "Pan", "Mute" and "Solo" turned into a scalar gain
    and a 2 x 2 matrix from the source's left and right channels to the output's, per voice.

    It works on the four lanes of a voice vector at once; a stereo source is balanced, a mono one
    panned with equal power. A voice's position adds its unison spread side times the vector's spread
    factor to "Pan", or replaces "Pan" with the voice's random position while "Random Pan" is on.

    The computations run on the synthesis threads on the parameters' modulated values; they allocate
    nothing and take no lock.
*/
class PanOutput : public StorableServerObject<ZelmProtocolMessage::PanOutput, ServerObject, false>
{
public:
    /** withRandomPan: whether "Random Pan" is a child; without it, random pan stays off. */
    PanOutput(const char* name, bool withRandomPan);

    //==============================================================================
    /** A random pan switched on greys "Pan" out. */
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;
    void WriteToMessage(ZelmProtocolMessage::PanOutput& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::PanOutput& message) override;

    /** Deletes every modulation of the five parameters, directly. */
    void ClearModulations();

    //==============================================================================
    /** The four lanes of a vector: sides holds each voice's spread side; the gains and the matrix
        of the lanes set in laneMask are written, the other lanes keep theirs. stereoSource 1 is a
        stereo source, anything else a mono one on the left input. Nothing sounds unless enabled;
        with soloActive, only a soloed output sounds, whatever its mute.
    */
    void ProcessVoices(const SoundingVoiceVector* voices, const FloatLanes& sides, FloatLanes& gains,
                       PanMatrixLanes& matrix, int32_t stereoSource, bool enabled, bool soloActive,
                       const IntLanes& laneMask);

    /** The lane of one voice, with its own spread side; the lane's gain is cleared first. */
    void ProcessVoice(Voice& voice, FloatLanes& gains, PanMatrixLanes& matrix, int32_t stereoSource,
                      bool enabled, bool soloActive);

    /** The scalar form for the first lane, without random pan or spread. */
    void ComputeGains(const ModulationSourceData* voices, float& gain, StereoGainMatrix& matrix,
                      int32_t stereoSource, bool enabled, bool soloActive);

    /** Voices go to the mixer channel of their sounding data: kind 0, the slot's low byte. */
    void GetOutputRouting(const PanOutputRouting& data, int32_t& kind, int32_t& channel) const;
    int32_t GetOutputChannel(const PanOutputRouting& data) const;

    //==============================================================================
    IntParameter& GetLevelParameter() { return level; }
    IntParameter& GetPanParameter() { return pan; }
    BoolParameter& GetRandomPanParameter() { return randomPan; }
    BoolParameter& GetMuteParameter() { return mute; }
    BoolParameter& GetSoloParameter() { return solo; }
    bool HasRandomPan() { return randomPan.GetParent() == this; }

private:
    IntParameter level;
    BoolParameter randomPan;
    IntParameter pan;
    BoolParameter mute;
    BoolParameter solo;
};

} // namespace Corvane
