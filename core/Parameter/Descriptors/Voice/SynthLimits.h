#pragma once

#include <cstdint>

namespace Corvane
{

/** The process-wide limits of the sound engine's model that descriptors and the engine read. The model
    sets them at start-up, before it builds anything that reads them; until then the defaults serve.
*/
class SynthLimits
{
public:
    /** The most notes the model can play at once; 64 until the model says otherwise. */
    static int32_t GetMaxNumNotes();
    static void SetMaxNumNotes(int32_t count);

    /** The voices the engine allocates; 96 by default. Negative counts are taken as 0. */
    static int32_t GetMaxNumVoices();
    static void SetMaxNumVoices(int32_t count);

    /** The streaming buffers the engine keeps; 96 by default. Negative counts are taken as 0. */
    static int32_t GetMaxNumStreamingBuffers();
    static void SetMaxNumStreamingBuffers(int32_t count);
};

} // namespace Corvane
