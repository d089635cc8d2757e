#pragma once

#include "SubRate/Modulation/Modulators/DynamicModulatorList.h"
#include "SubRate/Modulation/Modulators/DynamicVoiceModulator.h"

namespace Corvane
{

/** The "Modulators" of a voice model: voice slots, whose state lives in the sounding voice vectors.
    The voice owner drives the slots; the list keeps their selectors right.
*/
class VoiceModulatorList : public DynamicModulatorList<DynamicVoiceModulator>
{
public:
    using DynamicModulatorList::DynamicModulatorList;

    DynamicVoiceModulator* CreateModulator(int32_t index) override;
};

} // namespace Corvane
