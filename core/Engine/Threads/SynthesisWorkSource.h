#pragma once

#include <array>
#include <cstdint>

namespace Corvane
{

/** What one pass of synthesis-thread assignment carries from program to program. */
struct SynthesisThreadBalance
{
    /** Every patch goes to this thread; -1 for none. */
    int32_t forcedThread = -1;
    std::array<int32_t, 3> loads{};
};

/** The sounds whose patches the synthesis threads render, as the audio thread manager assigns them
    to threads: the programs of every active instrument track's current and retiring sounds. The
    engine's transition manager implements it.
*/
class SynthesisWorkSource
{
public:
    virtual ~SynthesisWorkSource() = default;

    /** Assigns every slot-using patch of every sounding program; false when one had no slot yet. */
    virtual bool AssignSynthesisThreads(SynthesisThreadBalance& balance) = 0;
};

} // namespace Corvane
