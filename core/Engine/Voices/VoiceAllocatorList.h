#pragma once

#include <cstdint>

namespace Corvane
{

/** The engine root's list of the tracks' voice allocators, as the engine's block walks it. The model's
    list of timbre voice allocators implements it; the composition root makes it with the root.
*/
class VoiceAllocatorList
{
public:
    virtual ~VoiceAllocatorList() = default;

    virtual int32_t GetNumAllocators() = 0;

    /** The allocator's deferred note events, then its delayed voice starts. */
    virtual void ProcessAllocator(int32_t index) = 0;
};

} // namespace Corvane
