/*
 * Maps eight grid resolutions, from 1/32 triplet to 1/4, to their protocol numbers through one
 * shared table. Its indices match the display list. Stored numbers that are not found fall back to
 * the eighth note.
 */
#include "Parameter/Descriptors/Tempo/TempoResolutionParameterDescriptor.h"

#include "Storage/NoteLength.pb.h"

namespace Corvane
{

namespace
{

// A stored number that names no step reads as "1/8".
constexpr int32_t eighthIndex = 5;

// The position of each name must match the same position in the storage table.
constexpr const char* resolutionItems[TempoResolutionParameterDescriptor::numItems] = {
    "1/32 triplet", "1/32", "1/16 triplet", "1/16", "1/8 triplet", "1/8", "1/4 triplet", "1/4"};

} // namespace

TempoResolutionParameterDescriptor::TempoResolutionParameterDescriptor(const char* descriptorName,
                                                                       bool modulatable)
    : FixedStringListParameterDescriptor(descriptorName, resolutionItems, numItems, &GetStorageConverter(),
                                         modulatable)
{
}

const TempoResolutionParameterDescriptor::StorageConverter&
TempoResolutionParameterDescriptor::GetStorageConverter()
{
    using namespace ZelmProtocolMessage;
    // The function-local static is built once, on the first call, and every resolution descriptor
    // uses the same instance.
    static const StorageConverter table(
        {
            TEMPO_RESOLUTION_TRIPLET_THIRTY_SECOND,
            TEMPO_RESOLUTION_THIRTY_SECOND,
            TEMPO_RESOLUTION_TRIPLET_SIXTEENTH,
            TEMPO_RESOLUTION_SIXTEENTH,
            TEMPO_RESOLUTION_TRIPLET_EIGHTH,
            TEMPO_RESOLUTION_EIGHTH,
            TEMPO_RESOLUTION_TRIPLET_QUARTER,
            TEMPO_RESOLUTION_QUARTER,
        },
        eighthIndex);
    return table;
}

} // namespace Corvane
