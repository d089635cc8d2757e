#pragma once

#include <cstdint>

namespace Corvane
{

class ModulationSourceData;
class WQ6SoundSource;

/** Where the step lanes find a voice's two sound sources of the sample voice model: the current
    one, which plays the current step, and the previous one, which fades out the step before.
    Which of the two is current is the voice model's business.
*/
class WQ6SoundSources
{
public:
    virtual ~WQ6SoundSources() = default;

    /** The voice's current or previous source; null when the voice has none. voices and lane name
        the voice as the generator passes it.
    */
    virtual WQ6SoundSource* GetSoundSource(const ModulationSourceData* voices, int32_t lane,
                                           bool current) = 0;
};

} // namespace Corvane
