/*
 * Maps the MIDI key range, extended down to -1, to the text "Off": -1 converts both ways, and
 * every other value or text goes to the MIDI key descriptor.
 */
#include "Parameter/Descriptors/Note/NoteWithOffDescriptor.h"

namespace Corvane
{

NoteWithOffDescriptor::NoteWithOffDescriptor()
    : MidiKeyParameterDescriptor("NoteWithOffDescriptor", -1, 127, false)
{
}

Value NoteWithOffDescriptor::ConvertTextToValue(const std::string& text) const
{
    // The match is exact and case-sensitive, and either word reads as -1.
    if (text == "None" || text == "Off")
        return Value(-1);
    return MidiKeyParameterDescriptor::ConvertTextToValue(text);
}

std::string NoteWithOffDescriptor::ConvertValueToText(const Value& value) const
{
    if (value.GetKind() == Value::Int32 && value.GetInt() == -1)
        return "Off";
    return MidiKeyParameterDescriptor::ConvertValueToText(value);
}

} // namespace Corvane
