#include "Parameter/Descriptors/Tempo/TempoResolutionParameterDescriptor.h"

#include "Storage/NoteLength.pb.h"

namespace Corvane
{

namespace
{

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
    static const StorageConverter table({
        TEMPO_RESOLUTION_TRIPLET_THIRTY_SECOND,
        TEMPO_RESOLUTION_THIRTY_SECOND,
        TEMPO_RESOLUTION_TRIPLET_SIXTEENTH,
        TEMPO_RESOLUTION_SIXTEENTH,
        TEMPO_RESOLUTION_TRIPLET_EIGHTH,
        TEMPO_RESOLUTION_EIGHTH,
        TEMPO_RESOLUTION_TRIPLET_QUARTER,
        TEMPO_RESOLUTION_QUARTER,
    });
    return table;
}

} // namespace Corvane
