#pragma once

#include "Parameter/Objects/IntParameter.h"

namespace Corvane
{

/** An integer parameter that voice-level sources cannot modulate: its modulation scope is the
    nearest enclosing context that is not a voice context, or none. Used for settings read once for
    all voices, such as an LFO's waveform.
*/
class IntParameterExcludingVoiceModulation : public IntParameter
{
public:
    ModulationContext* GetModulationScope() override;
};

} // namespace Corvane
