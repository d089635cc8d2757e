#pragma once

#include <array>
#include <cstdint>

namespace Corvane
{

class ObjectTree;

/** A voice model as the voice model list sees it: the number it is found by, the memory its voices
    and patch slots need, the engine roots it is told of and the index the list gives it.

    The voice models of the sound model implement it; the list calls it on the set-up path only.
*/
class RegisteredVoiceModel
{
public:
    virtual ~RegisteredVoiceModel() = default;

    /** The list finds a model's index by this number. */
    virtual int32_t GetTypeNumber() const = 0;

    /** Per-voice state, per-voice-vector state and the voice-vector output stage, in bytes. */
    virtual std::array<int32_t, 3> GetVoiceMemorySizes() const = 0;

    /** Patch-slot state and patch-slot processor, in bytes. */
    virtual std::array<int32_t, 2> GetPatchSlotMemorySizes() const = 0;

    /** Called for every registered model when an engine root is built. */
    virtual void AttachToEngine(ObjectTree* objectTree) = 0;

    /** The model's position in the list, written by the list. */
    virtual void SetIndex(int32_t newIndex) = 0;
};

} // namespace Corvane
