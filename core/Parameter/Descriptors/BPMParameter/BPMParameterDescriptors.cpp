/*
 * Constructs the tempo-sync descriptors and gives them their units and steps. The BPM and times
 * descriptors use the process-wide scaled-float storage converter of their own scale, so a stored
 * tempo of 120.5 reads back as 12050 and a stored multiple of 3.0 reads as 3. The sync switch
 * keeps its three-code table as a member and hands it to the base after construction, together
 * with the shared plain integer text converter.
 */
#include "Parameter/Descriptors/BPMParameter/BPMParameterDescriptors.h"

#include "Parameter/Descriptors/BPMParameter/BPMParameterDescriptors.pb.h"

namespace Corvane
{

// The base and the converter are both of scale 100, so the value counts hundredths and 12000 means
// 120 bpm.
BPMParameterDescriptors::BPMParameterDescriptor::BPMParameterDescriptor(const char* descriptorName,
                                                                        float minimumValue,
                                                                        float maximumValue, bool modulatable)
    : ScaledValueParameterDescriptor<100>(descriptorName, minimumValue, maximumValue,
                                          &ScaledFloatParameterStorageConverter<100>::GetInstance(),
                                          modulatable, false)
{
}

// One step of 100 hundredths moves the tempo by a whole bpm, for example from 12000 to 12100.
int32_t BPMParameterDescriptors::BPMParameterDescriptor::GetRelativeStepSize() const
{
    return 100;
}

std::string BPMParameterDescriptors::BPMParameterDescriptor::GetUnitText() const
{
    return "bpm";
}

//==============================================================================
BPMParameterDescriptors::TimesParameterDescriptor::TimesParameterDescriptor(const char* descriptorName,
                                                                            float minimumValue,
                                                                            float maximumValue,
                                                                            bool modulatable)
    : ScaledValueParameterDescriptor<1>(descriptorName, minimumValue, maximumValue,
                                        &ScaledFloatParameterStorageConverter<1>::GetInstance(), modulatable,
                                        true)
{
}

//==============================================================================
BPMParameterDescriptors::SyncSwitchParameterDescriptor::SyncSwitchParameterDescriptor(
    const char* descriptorName, const char* const* newEntries)
    : FixedStringListParameterDescriptor(descriptorName, newEntries, 3, nullptr, false)
    , syncStorageConverter({ZelmProtocolMessage::BPMParameter::SYNC_SWITCH_OFF,
                            ZelmProtocolMessage::BPMParameter::SYNC_SWITCH_MIDI,
                            ZelmProtocolMessage::BPMParameter::SYNC_SWITCH_BPM})
{
    // The converter is a member, so it exists only once the base is built.
    SetConverters(&IntegerNumberParameterTextConverter<0>::GetInstance(), &syncStorageConverter);
}

} // namespace Corvane
