#pragma once

#include "Object/DatabaseObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/Filter/XVDFilter/XVDFilter.h"
#include "SubRate/Components/Modulator/EG/GeneralAmpEGBase.h"
#include "SubRate/Components/VoiceAmp/VoiceAmp.h"
#include "SubRate/Components/XvdPianoType/XvdPianoType.pb.h"
#include "VoiceComponents/PcmOsc/XvdOsc.h"
#include "VoiceComponents/XvdDamperNoiseOsc/XvdDamperNoiseOsc.h"
#include "VoiceComponents/XvdPianoType/VoiceModulators.h"

#include <array>

namespace Corvane
{

/** "Piano Type": the patch-level object of the sampled piano voice model. It holds the voice
    modulators, five oscillators (piano, string resonance, note release, mechanical noise, damper
    noise), the filter, the amp and its envelope, the string-resonance and noise trims and the keybed
    and output settings, and is the modulation context of its own voice modulators.

    Every piano type of the process is in the piano registry while it exists, and takes its enabled
    state from there ("Enable Piano Type Edit" of the debug settings). It is stored as a sound-database
    object of type 7.
*/
class XvdPianoType
    : public StorableServerObject<ZelmProtocolMessage::XvdPianoType, DatabaseObject<ServerObject>, true>,
      public VoiceModulators
{
public:
    static constexpr int32_t dataType = 7;
    static constexpr int32_t numStringResonanceLevels = 17;
    static constexpr int32_t defaultLastNoteWithDamper = 91;

    /** Builds the children with their defaults and registers the piano type. */
    explicit XvdPianoType(VoiceModelPatch& owningPatch);

    /** Leaves the registry before any part goes. */
    ~XvdPianoType() override;

    /** Sets the enabled state of every piano type of the process, when it differs from the one stored. */
    static void SetAllPianoTypesEnabled(bool enabled);

    //==============================================================================
    /** {7, 0}. */
    const int32_t* GetDatabaseTypes() override;
    int32_t GetStorageVersion() const override;

    void WriteToMessage(ZelmProtocolMessage::XvdPianoType& message) override;

    /** Absent parts read as their defaults; "Last Note With Damper" as 91 unless the message holds
        it; string resonance levels that the message does not hold as 100.
    */
    void ReadFromMessage(const ZelmProtocolMessage::XvdPianoType& message) override;

    /** For the hooks of the owning patch while a sample bank goes or sample data changes: every
        oscillator's layers and the damper noises' let go of their multisamples, and later resolve
        them again.
    */
    void DropSampleReferences();
    void RefreshSamples();

    ModulationContext* GetModulationScope() override { return this; }
    ServerObject* GetOwnerObject() override { return this; }
    ObjectTree* GetObjectTree() override { return ServerObject::GetObjectTree(); }

    //==============================================================================
    XvdOsc& GetPianoOsc() { return pianoOsc; }
    XvdOsc& GetResonanceOsc() { return resonanceOsc; }
    XvdOsc& GetNoteReleaseOsc() { return noteReleaseOsc; }
    PcmOsc& GetMechanicalNoiseOsc() { return mechanicalNoiseOsc; }
    XvdDamperNoiseOsc& GetDamperNoiseOsc() { return damperNoiseOsc; }
    XVDFilter& GetFilter() { return filter; }
    XvdVoiceAmp& GetAmp() { return amp; }
    XvdAmpEG& GetAmpEG() { return ampEG; }
    IntParameter& GetKeybedSize() { return keybedSize; }
    IntParameter& GetResonanceAttack() { return resonanceAttack; }
    IntParameter& GetResonanceRelease() { return resonanceRelease; }
    IntParameter& GetRepedalScale() { return repedalScale; }
    IntParameter& GetDamperResonanceTrim() { return damperResonanceTrim; }
    IntParameter& GetMechanicalNoiseTrim() { return mechanicalNoiseTrim; }
    IntParameter& GetNoteReleaseTrim() { return noteReleaseTrim; }
    IntParameter& GetDamperDownNoiseTrim() { return damperDownNoiseTrim; }
    IntParameter& GetDamperUpNoiseTrim() { return damperUpNoiseTrim; }
    IntParameter& GetDamperResonanceTrimUnaCorda() { return damperResonanceTrimUnaCorda; }
    IntParameter& GetNoteReleaseTrimUnaCorda() { return noteReleaseTrimUnaCorda; }
    IntParameter& GetLastNoteWithDamper() { return lastNoteWithDamper; }
    IntParameter& GetOutputSelect() { return outputSelect; }
    IntParameter& GetStringResonanceLevel(int32_t index)
    {
        return stringResonanceLevels[static_cast<size_t>(index)];
    }

private:
    std::array<PcmOsc*, 4> GetSampleOscillators()
    {
        return {&pianoOsc, &resonanceOsc, &noteReleaseOsc, &mechanicalNoiseOsc};
    }
    std::array<MultiSampleSet*, 2> GetDamperNoiseSets()
    {
        return {&damperNoiseOsc.GetDamperDownSet(), &damperNoiseOsc.GetDamperUpSet()};
    }

    XvdOsc pianoOsc{"Piano Osc"};
    XvdOsc resonanceOsc{"Resonance Osc"};
    XvdOsc noteReleaseOsc{"Note Release Osc"};
    PcmOsc mechanicalNoiseOsc{"Mechanical Noise Osc"};
    XvdDamperNoiseOsc damperNoiseOsc;
    XVDFilter filter;
    XvdVoiceAmp amp;
    XvdAmpEG ampEG;
    IntParameter keybedSize;
    IntParameter resonanceAttack;
    IntParameter resonanceRelease;
    IntParameter repedalScale;
    IntParameter damperResonanceTrim;
    IntParameter mechanicalNoiseTrim;
    IntParameter noteReleaseTrim;
    IntParameter damperDownNoiseTrim;
    IntParameter damperUpNoiseTrim;
    IntParameter damperResonanceTrimUnaCorda;
    IntParameter noteReleaseTrimUnaCorda;
    IntParameter lastNoteWithDamper;
    IntParameter outputSelect;
    ServerObject stringResonanceGroup{"String Resonance Levels"};
    std::array<IntParameter, numStringResonanceLevels> stringResonanceLevels;
};

} // namespace Corvane
