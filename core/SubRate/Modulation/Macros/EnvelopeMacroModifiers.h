#pragma once

#include <cstdint>

namespace Corvane
{

/** What envelopes read of their program's envelope macros: the values, -1 to 1, by which the
    program shifts stage times and the sustain level. The program implements it; voice vectors hand
    it out (SoundingVoiceVector::GetMacroModifiers).
*/
class EnvelopeMacroModifiers
{
public:
    enum class Macro : int32_t
    {
        attack,
        decay,
        sustain,
        release
    };

    virtual ~EnvelopeMacroModifiers() = default;

    /** The macro's latest value, or the one before it when previous is set. */
    virtual float GetEnvelopeMacroValue(Macro macro, bool previous) const = 0;
};

} // namespace Corvane
