/*
 * Converts a key signature of 0..11 to and from text, reusing the note-name table and the name
 * search of MidiKeyParameterDescriptor.
 */
#include "Parameter/Descriptors/Midi/KeySignatureParameterDescriptor.h"

#include "Parameter/Descriptors/Midi/MidiKeyParameterDescriptor.h"

#include <Poco/String.h>

namespace Corvane
{

KeySignatureParameterDescriptor::KeySignatureParameterDescriptor(const char* descriptorName)
    : IntegerParameterDescriptor(descriptorName, 0, 11, false, false)
{
}

std::string KeySignatureParameterDescriptor::ConvertValueToText(const Value& value) const
{
    Value clipped(value);
    // ClipValue is applied to a copy before the value indexes the 12-entry name table.
    ClipValue(clipped);
    return MidiKeyParameterDescriptor::noteNames[clipped.GetInt()];
}

Value KeySignatureParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    const int32_t note = MidiKeyParameterDescriptor::FindNoteName(Poco::toUpper(Poco::trim(text)));
    // Only the leading name and its sharp count; anything after it is ignored, so "g#3" reads as
    // 8.
    return Value(note < 0 ? 0 : note);
}

} // namespace Corvane
