#pragma once

namespace Corvane
{

class VectorEGPerformance;

/** What the vector-envelope pool asks of a patch whose voice starts: who plays it and whether its
    voices all follow the performance's whole-performance envelope.

    The program's patches implement it.
*/
class VectorEGPatch
{
public:
    virtual ~VectorEGPatch() = default;

    /** The performance that plays the patch; null when none does. */
    virtual VectorEGPerformance* GetVectorEGPerformance() = 0;

    /** The patch's track assigns its voices in mono mode. */
    virtual bool IsMono() = 0;

    /** The track's standard arpeggiator is running. */
    virtual bool IsArpeggiatorRunning() = 0;
};

} // namespace Corvane
