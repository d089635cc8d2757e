#pragma once

#include "VoiceComponents/PcmOsc/PcmOsc.h"

namespace Corvane
{

/** The piano's sample oscillator: a PCM oscillator with a second multisample set, "Una Corda
    MultiSample Set", that lanes play while their una corda flag is set. Both sets are stored in the
    "PcmOsc" message, the second as its alternate set.
*/
class XvdOsc : public PcmOsc
{
public:
    /** Built as the oscillator "Oscillator", then named as its owner asks. */
    explicit XvdOsc(const char* name);

    void WriteToMessage(ZelmProtocolMessage::PcmOsc& message) override;

    /** An absent una corda set reads as the empty set. */
    void ReadFromMessage(const ZelmProtocolMessage::PcmOsc& message) override;

    /** Once: the main set's layers take their starts, then the una corda set's. */
    void AcquireSampleStarts(PoolObject::LoadStatusListener* owner, bool force) override;

    /** Once acquired: both sets give their starts back. */
    void ReleaseSampleStarts() override;

    /** Both sets' layers let go of their multisamples, and resolve them again. */
    void DropSampleReferences() override;
    void RefreshSamples() override;

    /** The una corda set for the lanes whose flag is set, else the main set. */
    MultiSampleSet& GetLaneSet(bool unaCorda) override;

    MultiSampleSet& GetUnaCordaMultiSampleSet() { return unaCordaSet; }

private:
    MultiSampleSet unaCordaSet;
};

} // namespace Corvane
