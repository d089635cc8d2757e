/*
 * Extends a PcmOsc with a second multisample set, which it names, stores, loads and acquires
 * alongside the main one. Each override first calls the base class or handles the main set, then
 * does the same to the una corda set.
 */
#include "VoiceComponents/PcmOsc/XvdOsc.h"

namespace Corvane
{

XvdOsc::XvdOsc(const char* name)
    : PcmOsc("Oscillator")
{
    unaCordaSet.SetName("Una Corda MultiSample Set");
    AddChild(&unaCordaSet);
    SetName(name);
}

void XvdOsc::WriteToMessage(ZelmProtocolMessage::PcmOsc& message)
{
    PcmOsc::WriteToMessage(message);
    unaCordaSet.WriteToMessage(*message.mutable_alternate_multi_sample_set());
}

void XvdOsc::ReadFromMessage(const ZelmProtocolMessage::PcmOsc& message)
{
    PcmOsc::ReadFromMessage(message);
    unaCordaSet.ReadFromMessage(message.alternate_multi_sample_set());
}

void XvdOsc::AcquireSampleStarts(PoolObject::LoadStatusListener* owner, bool force)
{
    // The flag turns repeated calls into no-ops until ReleaseSampleStarts clears it, and force
    // goes unchanged to both sets.
    if (sampleStartsAcquired)
        return;
    AcquireSetSampleStarts(GetMultiSampleSet(), owner, force);
    AcquireSetSampleStarts(unaCordaSet, owner, force);
    sampleStartsAcquired = true;
}

void XvdOsc::ReleaseSampleStarts()
{
    if (!sampleStartsAcquired)
        return;
    ReleaseSetSampleStarts(GetMultiSampleSet());
    ReleaseSetSampleStarts(unaCordaSet);
    sampleStartsAcquired = false;
}

void XvdOsc::DropSampleReferences()
{
    PcmOsc::DropSampleReferences();
    unaCordaSet.DetachMultiSamples();
}

void XvdOsc::RefreshSamples()
{
    PcmOsc::RefreshSamples();
    unaCordaSet.ResolveMultiSamplesAgain();
}

MultiSampleSet& XvdOsc::GetLaneSet(bool unaCorda)
{
    return unaCorda ? unaCordaSet : GetMultiSampleSet();
}

} // namespace Corvane
