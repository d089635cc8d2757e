#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/Gain/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Descriptors/Pitch/CentsParameterDescriptorTemplate.h"
#include "Parameter/Static/IndexTableListParameterDescriptor.h"

namespace Corvane
{

/** The descriptors of the performance and its tracks: keyboard settings, key and velocity zones,
    output paths and sends, track kinds, layer rotation and the pan output's level.
*/
struct PerformanceDescriptors
{
    /** The group among the static descriptors. */
    static PerformanceDescriptors& Get();

    PerformanceDescriptors();

    class SendRoutingDescriptor : public FixedStringListParameterDescriptor
    {
    public:
        SendRoutingDescriptor();
    };

    /** Off or a track kind, stored as the field number of the kind in the stored track. */
    class ParameterDescriptorTrackType : public FixedStringListParameterDescriptor
    {
    public:
        ParameterDescriptorTrackType();
    };

    /** The vector envelope's direction that controls the track volume; "Off" is listed last but
        stored as 0.
    */
    class ParameterDescriptorVectorEGOutputSelect : public FixedStringListParameterDescriptor
    {
    public:
        ParameterDescriptorVectorEGOutputSelect();
    };

    class ParameterDescriptorDirection : public FixedStringListParameterDescriptor
    {
    public:
        ParameterDescriptorDirection();
    };

    class AudioInputChannelSelectParameterDescriptor : public IndexTableListParameterDescriptor<3>
    {
    public:
        AudioInputChannelSelectParameterDescriptor();
    };

    // Declaration order is construction order, and so id order.
    IntegerParameterDescriptor keyboardOctaveShift;
    IntegerParameterDescriptor keyboardTranspose;
    CentsParameterDescriptorTemplate<10> performanceRandomPitch{"Performance Random Pitch", 0.0f, 50.0f,
                                                                false};
    IntegerParameterDescriptor keyFadeRange{"Key Fade Range", 0, 127, false, false};
    IntegerParameterDescriptor velocityFadeRange{"Velocity Fade Range", 0, 126, false, false};
    MinusInfinityGainDecibelParameterDescriptor trackVolume{"Track Volume", 6.0f, true};
    MinusInfinityGainDecibelParameterDescriptor outputChannelVolume{"Volume", 6.0f, true};
    MinusInfinityGainDecibelParameterDescriptor panOutputLevel{"PanOutput Level", 0.0f, true};
    IntegerParameterDescriptor trackOctaveShift;
    CentsParameterDescriptorTemplate<1> trackTune{"Track Tune", -100.0f, 100.0f, false};
    IntegerParameterDescriptor layersPerNote{"Layer Rotate Layers Per Note", 1, 3, false, false};

    SendRoutingDescriptor sendRouting;
    ParameterDescriptorTrackType trackType;
    ParameterDescriptorVectorEGOutputSelect vectorEGOutputSelect;
    ParameterDescriptorDirection layerRotateDirection;
    AudioInputChannelSelectParameterDescriptor audioInputChannelSelect;
};

} // namespace Corvane
