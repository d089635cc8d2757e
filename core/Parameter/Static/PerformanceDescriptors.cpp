/*
 * Defines the performance group's choice lists and the tables that turn a list position into a
 * stored value, then builds the group's descriptors. Each table is a function-local static built
 * on its first call, inside a descriptor's constructor, so it is complete before that descriptor
 * and is destroyed after it. Get returns the group owned by the shared static set, so its first
 * call builds every group.
 */
#include "Parameter/Static/PerformanceDescriptors.h"

#include "Bank/InstrumentTrack.pb.h"
#include "Bank/Track.pb.h"
#include "Parameter/Static/StaticParameterDescriptors.h"

namespace Corvane
{

namespace
{

// Each array's length must equal the count its descriptor passes below: 2, 4, 5 and 4.
constexpr const char* sendRoutingItems[] = {"Post-Fader", "Pre-Fader"};
constexpr const char* trackTypeItems[] = {"Off", "Instrument", "Audio", "Aux"};
constexpr const char* vegOutputSelectItems[] = {"X+", "X-", "Y+", "Y-", "Off"};
constexpr const char* directionItems[] = {"Forward", "Backward", "Forward/Backward", "Random"};
constexpr const char* audioInputChannelItems[] = {"Original", "L", "R"};

const TableMappingStorageConverter<2>& SendRoutingTable()
{
    static const TableMappingStorageConverter<2> table;
    return table;
}

// In list order "Off" stores 0 and each track kind stores its field number in the stored track, so
// a new kind needs an item and a table entry at the same position.
const TableMappingStorageConverter<4>& TrackTypeTable()
{
    using ZelmProtocolMessage::Track;
    static const TableMappingStorageConverter<4> table(
        {0, Track::kInstrumentTrackFieldNumber, Track::kAudioTrackFieldNumber, Track::kAuxTrackFieldNumber});
    return table;
}

// Table entries follow the item order, so "Off" at position 4 maps to the OFF enumerator.
const TableMappingStorageConverter<5>& OutputSelectTable()
{
    using ZelmProtocolMessage::InstrumentTrack;
    static const TableMappingStorageConverter<5> table(
        {InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_X_PLUS, InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_X_MINUS,
         InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_Y_PLUS, InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_Y_MINUS,
         InstrumentTrack::VECTOR_EG_VOLUME_CONTROL_OFF});
    return table;
}

const TableMappingStorageConverter<4>& DirectionTable()
{
    static const TableMappingStorageConverter<4> table;
    return table;
}

} // namespace

PerformanceDescriptors& PerformanceDescriptors::Get()
{
    return StaticParameterDescriptors::Get().GetPerformance();
}

// Members are built in declaration order, not in the order of this list, so only moving a member
// in the header changes ids.
PerformanceDescriptors::PerformanceDescriptors()
    : keyboardOctaveShift("Keyboard Octave Shift", -2, 2, false, false,
                          &IntegerNumberParameterTextConverter<1>::GetInstance())
    , keyboardTranspose("Keyboard Transpose", -12, 12, false, false,
                        &IntegerNumberParameterTextConverter<1>::GetInstance())
    , trackOctaveShift("Track Octave Shift", -3, 3, false, false,
                       &IntegerNumberParameterTextConverter<1>::GetInstance())
{
}

PerformanceDescriptors::SendRoutingDescriptor::SendRoutingDescriptor()
    : FixedStringListParameterDescriptor("Send Routing", sendRoutingItems, 2, &SendRoutingTable(), false)
{
}

PerformanceDescriptors::ParameterDescriptorTrackType::ParameterDescriptorTrackType()
    : FixedStringListParameterDescriptor("Track Type", trackTypeItems, 4, &TrackTypeTable(), false)
{
}

PerformanceDescriptors::ParameterDescriptorVectorEGOutputSelect::ParameterDescriptorVectorEGOutputSelect()
    : FixedStringListParameterDescriptor("VEG Output Select", vegOutputSelectItems, 5, &OutputSelectTable(),
                                         false)
{
}

PerformanceDescriptors::ParameterDescriptorDirection::ParameterDescriptorDirection()
    : FixedStringListParameterDescriptor("Layer Rotate Direction", directionItems, 4, &DirectionTable(),
                                         false)
{
}

PerformanceDescriptors::AudioInputChannelSelectParameterDescriptor::
    AudioInputChannelSelectParameterDescriptor()
    : IndexTableListParameterDescriptor<3>("Audio Input Channel Select", audioInputChannelItems)
{
}

} // namespace Corvane
