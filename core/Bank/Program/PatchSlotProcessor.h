#pragma once

#include "Engine/Slots/SlotProcessor.h"

#include <cstdint>

namespace Corvane
{

class ProgramPatchBase;
struct PatchSlotRecord;

/** A voice model's work for one engine patch slot, built in the slot's processor memory while a
    patch of the model holds the slot, where the engine keeps it as the slot's SlotProcessor. The
    patch's synthesis thread runs it, in two stages a block.
*/
class PatchSlotProcessor : public SlotProcessor
{
public:
    virtual ~PatchSlotProcessor() = default;

    /** Once, in the first block after the slot was bound. */
    virtual void Start(ProgramPatchBase& patch, PatchSlotRecord& record) = 0;

    virtual void Process(ProgramPatchBase& patch, PatchSlotRecord& record, uint32_t blockStamp) = 0;
    virtual void ProcessSecondStage(ProgramPatchBase& patch, PatchSlotRecord& record) = 0;
};

} // namespace Corvane
