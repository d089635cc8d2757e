/*
 * Defines the shared 128-sample silent block, zero-initialised at compile time.
 */
#include "Engine/EngineConstants.h"

namespace Corvane
{

alignas(
    16) constinit const std::array<float, EngineConstants::silentBlockSamples> EngineConstants::silentBlock{};

} // namespace Corvane
