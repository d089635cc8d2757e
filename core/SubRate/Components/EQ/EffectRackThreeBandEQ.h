#pragma once

#include "SubRate/Components/EQ/ThreeBandEQ.h"

namespace Corvane
{

/** The "EQ" of an effect rack: a three-band EQ of its own class, for the racks of programs, audio
    and aux tracks and the pre-fader rack of an audio output.
*/
class EffectRackThreeBandEQ : public ThreeBandEQ
{
public:
    using ThreeBandEQ::ThreeBandEQ;
};

} // namespace Corvane
