/*
 * Builds the arpeggiator mode list with a member table of the five protocol mode codes in entry
 * order, so entry 2 is stored as the alternate-1 code.
 */
#include "Parameter/Descriptors/Arpeggiator/ArpeggiatorSlotDescriptors.h"

#include "Bank/Arpeggiator.pb.h"

namespace Corvane
{

ArpeggiatorSlotDescriptors::ArpModeParameterDescriptor::ArpModeParameterDescriptor(
    const char* descriptorName, const char* const* newEntries)
    : FixedStringListParameterDescriptor(descriptorName, newEntries, 5, nullptr, false)
    , modeStorageConverter(
          {ZelmProtocolMessage::Arpeggiator::MODE_UP, ZelmProtocolMessage::Arpeggiator::MODE_DOWN,
           ZelmProtocolMessage::Arpeggiator::MODE_ALT1, ZelmProtocolMessage::Arpeggiator::MODE_ALT2,
           ZelmProtocolMessage::Arpeggiator::MODE_RANDOM})
{
    // The member table exists only once the base is built, so it can only be handed over here.
    SetConverters(nullptr, &modeStorageConverter);
}

} // namespace Corvane
