/*
 * Describes note lengths through three tables that share one index order: the display names, the
 * durations in MIDI clocks and the storage table of protocol numbers. Item indices therefore
 * select a name, a clock count and a stored enum at the same time. Lists built with a higher
 * minimum index skip the leading entries.
 */
#include "Parameter/Descriptors/Tempo/NoteLengthParameterDescriptor.h"

#include "Storage/NoteLength.pb.h"

namespace Corvane
{

namespace
{

// The list is sorted by duration, which is why triplet, dotted and plain values interleave.
// Inserting an entry means changing all three tables at the same position.
constexpr const char* noteLengthItems[NoteLengthParameterDescriptor::numItems] = {
    "Off",     "1/32 triplet",  "1/64 dotted",  "1/32",  "1/16 triplet",     "1/32 dotted",
    "1/16",    "1/8 triplet",   "1/16 dotted",  "1/8",   "1/4 triplet",      "1/8 dotted",
    "1/4",     "1/2 triplet",   "1/4 dotted",   "1/2",   "Whole triplet",    "1/2 dotted",
    "Whole",   "Breve triplet", "Whole dotted", "Breve", "2x Breve triplet", "Breve dotted",
    "2x Breve"};

// In MIDI clocks, by item: a dotted length is 1.5 times, a triplet 2/3 of its plain length.
constexpr float noteLengthDurations[NoteLengthParameterDescriptor::numItems] = {
    0.0f,  2.0f,  2.25f, 3.0f,  4.0f,  4.5f,  6.0f,   8.0f,   9.0f,   12.0f,  16.0f,  18.0f, 24.0f,
    32.0f, 36.0f, 48.0f, 64.0f, 72.0f, 96.0f, 128.0f, 144.0f, 192.0f, 256.0f, 288.0f, 384.0f};

} // namespace

// The minimum index is passed on unchanged, so a list built with minimum 1 excludes "Off".
NoteLengthParameterDescriptor::NoteLengthParameterDescriptor(const char* descriptorName, bool modulatable,
                                                             int32_t minimumValue)
    : FixedStringListParameterDescriptor(descriptorName, noteLengthItems, numItems, &GetStorageConverter(),
                                         modulatable, minimumValue)
{
}

const NoteLengthParameterDescriptor::StorageConverter& NoteLengthParameterDescriptor::GetStorageConverter()
{
    using namespace ZelmProtocolMessage;
    // The function-local static is built once, on the first call, and is then shared by every
    // note-length descriptor.
    static const StorageConverter table(
        {
            NOTE_LENGTH_OFF,           NOTE_LENGTH_TRIPLET_THIRTY_SECOND, NOTE_LENGTH_DOTTED_SIXTY_FOURTH,
            NOTE_LENGTH_THIRTY_SECOND, NOTE_LENGTH_TRIPLET_SIXTEENTH,     NOTE_LENGTH_DOTTED_THIRTY_SECOND,
            NOTE_LENGTH_SIXTEENTH,     NOTE_LENGTH_TRIPLET_EIGHTH,        NOTE_LENGTH_DOTTED_SIXTEENTH,
            NOTE_LENGTH_EIGHTH,        NOTE_LENGTH_TRIPLET_QUARTER,       NOTE_LENGTH_DOTTED_EIGHTH,
            NOTE_LENGTH_QUARTER,       NOTE_LENGTH_TRIPLET_HALF,          NOTE_LENGTH_DOTTED_QUARTER,
            NOTE_LENGTH_HALF,          NOTE_LENGTH_TRIPLET_WHOLE,         NOTE_LENGTH_DOTTED_HALF,
            NOTE_LENGTH_WHOLE,         NOTE_LENGTH_TRIPLET_BREVE,         NOTE_LENGTH_DOTTED_WHOLE,
            NOTE_LENGTH_BREVE,         NOTE_LENGTH_TRIPLET_DOUBLE_BREVE,  NOTE_LENGTH_DOTTED_BREVE,
            NOTE_LENGTH_DOUBLE_BREVE,
        },
        fallbackItem);
    return table;
}

float NoteLengthParameterDescriptor::GetDurationInClocks(int32_t item)
{
    // Out-of-range indices, including negative ones, return 0 rather than reading outside the
    // table.
    return item >= 0 && item < numItems ? noteLengthDurations[item] : 0.0f;
}

} // namespace Corvane
