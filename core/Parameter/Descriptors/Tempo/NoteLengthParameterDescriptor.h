#pragma once

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/FixedStringListParameterDescriptor.h"

namespace Corvane
{

/** A tempo-synchronised note duration, listed from the shortest to the longest and stored as its
    NoteLength number. "Off" comes first; lists that start at 1 leave it out. A stored number that
    names no length reads as "1/32".
*/
class NoteLengthParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    static constexpr int numItems = 25;

    /** "1/32": what a stored number that names no length reads as. */
    static constexpr int32_t fallbackItem = 3;

    using StorageConverter = TableMappingStorageConverter<numItems>;

    NoteLengthParameterDescriptor(const char* descriptorName, bool modulatable, int32_t minimum);

    /** The table that every note-length list shares. */
    static const StorageConverter& GetStorageConverter();

    /** The length of an item in MIDI clocks (24 per quarter note); 0 for "Off" and outside the list. */
    static float GetDurationInClocks(int32_t item);
};

} // namespace Corvane
