#pragma once

#include "Parameter/Descriptors/Midi/MidiKeyParameterDescriptor.h"

namespace Corvane
{

/** A MIDI key or none: -1 is "Off", and the texts "None" and "Off" read as -1. */
class NoteWithOffDescriptor : public MidiKeyParameterDescriptor
{
public:
    /** "NoteWithOffDescriptor", -1..127, not modulatable. */
    NoteWithOffDescriptor();

    Value ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const Value& value) const override;
};

} // namespace Corvane
