#pragma once

namespace Corvane
{

/** The streaming of sample data as the audio threads drive it: started and stopped with them, and
    woken once per audio block when voices changed anything since the last one. The sample layer's
    streaming manager implements it and the composition root hands it to the audio thread manager.
*/
class StreamingPort
{
public:
    virtual ~StreamingPort() = default;

    /** Starts the streaming thread. */
    virtual void StartStreaming() = 0;

    /** Stops the streaming thread. */
    virtual void StopStreaming() = 0;

    /** Wakes the streaming thread when there is new work; on the driver's callback thread. */
    virtual void WakeStreamingIfPending() = 0;
};

} // namespace Corvane
