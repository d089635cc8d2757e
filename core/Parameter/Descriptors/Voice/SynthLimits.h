#pragma once

#include <cstdint>

namespace Corvane
{

/** The limits of the sound engine's model that descriptors read. The model sets them at start-up. */
class SynthLimits
{
public:
    /** The most notes the model can play at once; 64 until the model says otherwise. */
    static int32_t GetMaxNumNotes();
    static void SetMaxNumNotes(int32_t count);
};

} // namespace Corvane
