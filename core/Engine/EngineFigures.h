#pragma once

#include <cstdint>

namespace Corvane
{

/** The engine's voice and streaming-buffer capacities that the meter descriptors show as their
    limits.

    The figures are process-wide; an engine model sets its own before it builds anything that reads
    them, and until then the defaults serve (a voice count of 128 voice vectors of four voices).
*/
class EngineFigures
{
public:
    struct Figures
    {
        int32_t maxNumVoices = 512;
        int32_t maxNumStreamingBuffers = 512;
    };

    static int32_t GetMaxNumVoices();
    static int32_t GetMaxNumStreamingBuffers();

    static Figures GetFigures();

    /** Replaces the figures (negative ones count as 0). */
    static void SetFigures(const Figures& figures);
};

} // namespace Corvane
