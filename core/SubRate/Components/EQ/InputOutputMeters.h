#pragma once

#include "Object/ServerObject.h"
#include "Parameter/IntParameter.h"

#include <array>
#include <atomic>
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
/** "I/O Meters": the four peak meters of an EQ's channel, "Input L", "Input R", "Output L" and
    "Output R", in hundredths of a dB (-9600 .. 1200, the "Peak Level Meter" range).

    Stands in for the engine's stereo signal meter until the engine's timed meters exist: the audio
    side raises each meter's peak cell once per block while updates run, and TakePeaks hands the
    peaks gathered since the last call to whoever publishes them, resetting the cells. Nothing here
    allocates or locks.
*/
class InputOutputMeters : public ServerObject
{
public:
    static constexpr int32_t numMeters = 4;
    static constexpr int32_t silence = -9600;
    static constexpr int32_t ceiling = 1200;

    InputOutputMeters();

    /** From now on, UpdatePeaks gathers peaks. */
    void StartUpdates();

    /** Stops gathering; the cells fall back to silence. */
    void StopUpdates();

    bool IsUpdating() const { return updating.load() != 0; }

    /** Raises each meter's cell to the block's peak, while updates run. */
    void UpdatePeaks(const InputOutputLevels& levels);

    /** The peaks since the last call, in meter order; the cells start again from silence. */
    std::array<int32_t, numMeters> TakePeaks();

    /** The peak meter value of a linear amplitude: 20 log10 in hundredths, within the range. */
    static int32_t ToMeterValue(float amplitude);

private:
    std::array<ReadOnlyIntParameter, numMeters> meters;
    std::array<std::atomic<int32_t>, numMeters> peaks;
    std::atomic<uint8_t> updating{0};
};

} // namespace Corvane
