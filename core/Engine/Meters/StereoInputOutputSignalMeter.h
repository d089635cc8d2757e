#pragma once

#include "Engine/Meters/TimedMeterValue.h"
#include "Object/ServerObject.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** The peak levels of one block of a stereo channel, before and after its processing, as linear
    amplitudes (1.0 is full scale).
*/
struct InputOutputLevels
{
    float inputLeft = 0.0f;
    float inputRight = 0.0f;
    float outputLeft = 0.0f;
    float outputRight = 0.0f;
};

//==============================================================================
/** "I/O Meters": the four peak meters of a stereo channel, "Input L", "Input R", "Output L" and
    "Output R", in hundredths of a dB ("Peak Level Meter", -9600 .. 1200).

    The channel's audio thread raises the meters with each block's peaks; every 250 ms the shared
    timer thread shows the highest peak since the last tick, and silence after a tick without blocks.
    The owner starts and stops the updates as its own activity requires.
*/
class StereoInputOutputSignalMeter : public ServerObject
{
public:
    static constexpr int32_t numMeters = 4;
    static constexpr int32_t updateIntervalMilliseconds = 250;
    static constexpr int32_t silence = -9600;
    static constexpr int32_t ceiling = 1200;

    StereoInputOutputSignalMeter();
    ~StereoInputOutputSignalMeter() override;

    /** Starts the four meters' ticks (not deferred). */
    void StartUpdates();

    /** The next tick of each meter stops it and shows silence. */
    void StopUpdates();

    bool IsUpdating() const { return meters[0].IsUpdating(); }

    /** From the audio thread: raises each meter to the block's peak. */
    void UpdatePeaks(float inputLeft, float inputRight, float outputLeft, float outputRight);
    void UpdatePeaks(const InputOutputLevels& levels);

    TimedMeterValue& GetMeter(int32_t index) { return meters[static_cast<size_t>(index)]; }

    /** The meter value of a linear amplitude: 20 log10 in hundredths, within the range; anything that
        is no level at all reads as silence.
    */
    static int32_t ToMeterValue(float amplitude);

private:
    std::array<TimedMeterValue, numMeters> meters{
        TimedMeterValue(updateIntervalMilliseconds), TimedMeterValue(updateIntervalMilliseconds),
        TimedMeterValue(updateIntervalMilliseconds), TimedMeterValue(updateIntervalMilliseconds)};
};

} // namespace Corvane
