/*
 * Lets every MIDI message pass on to the sound, taking none.
 */
#include "Bank/Arpeggiator/ArpeggiatorSlotBase.h"

namespace Corvane
{

ArpeggiatorSlotBase::ArpeggiatorSlotBase(const char* name)
    : ServerObject(name)
{
}

bool ArpeggiatorSlotBase::HandleMidiMessage(const MidiMessage&)
{
    return true;
}

} // namespace Corvane
