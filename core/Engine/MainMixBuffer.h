#pragma once

#include <cstdint>

namespace Corvane
{

/** The engine's main mix for one block: 64 stereo frames that the mixer sums into and the main
    output finishes. The first stage to take it in a block clears it, so that nothing of the last
    block is heard again; the engine clears the flag at the start of every block.
*/
struct MainMixBuffer
{
    static constexpr int32_t numFrames = 64;

    float frames[numFrames][2] = {};
    bool cleared = false;

    /** Clears the frames unless that was done this block. */
    void ClearIfNeeded()
    {
        if (cleared)
            return;
        for (auto& frame : frames)
            frame[0] = frame[1] = 0.0f;
        cleared = true;
    }
};

} // namespace Corvane
