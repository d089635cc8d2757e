/*
 * Keeps a program's patch slots and the engine in step. Creation is capped by the list's own
 * maximum and then by the patch budget of the track's performance. Every add, removal or reorder
 * renumbers the slots, and adds and removals also refresh the program's mono-priority choices.
 * Removal has two phases: ChildrenAboutToBeRemoved schedules engine-thread silencing and detaches
 * each slot, and ChildrenRemoved renumbers what is left. The list listens to every slot it
 * creates, so a slot's patch change reaches ObjectChildChanged.
 */
#include "Bank/Program/ProgramPatchList.h"

#include "Bank/Program/Program.h"
#include "Bank/Program/ProgramTrack.h"
#include "Bank/Program/Voices/SoundingProgramVoices.h"
#include "Object/IndexNames.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <algorithm>

namespace Corvane
{

ProgramPatchList::ProgramPatchList(Program* owner)
    : DynamicSizeObjectGroupBase("Patches")
    , program(owner)
{
}

ProgramPatchList::~ProgramPatchList()
{
    // Deletes the whole range from 0 for the current count; an empty list passes a count of 0.
    DeleteChild(0, GetNumChildren(), directChangeMode);
}

DynamicProgramPatch* ProgramPatchList::GetEntry(int32_t index)
{
    // Negative or past-the-end indexes give null instead of reaching GetChild; the cast treats
    // each child as the DynamicProgramPatch that CreateNewChild makes.
    return index >= 0 && index < GetNumChildren() ? static_cast<DynamicProgramPatch*>(GetChild(index))
                                                  : nullptr;
}

//==============================================================================
int32_t ProgramPatchList::ClampCreateCount(int32_t requestedCount)
{
    int32_t count = requestedCount;
    const int32_t maximum = GetMaxNumChildren();
    // A maximum of 0 or less puts no cap here; otherwise, with maximum 8 and 6 slots, a request of
    // 5 gives min(5, 2) = 2, and with 9 slots it gives 0.
    if (maximum > 0)
        count = std::min(requestedCount, std::max(0, maximum - GetNumChildren()));
    ProgramTrack* track = program != nullptr ? program->GetTrack() : nullptr;
    // The budget applies only when the track has a performance; with a budget of 64 and 63 patches
    // in use, 2 becomes 1, and more patches in use than the budget drives the count negative.
    if (track != nullptr && track->GetPerformance() != nullptr)
        count =
            std::min(count, SynthLimits::GetMaxNumPatchesPerPerformance() - track->CountPerformancePatches());
    return count;
}

int32_t ProgramPatchList::GetMaxNumChildren()
{
    return SynthLimits::GetMaxNumPatchesPerProgram();
}

ServerObject* ProgramPatchList::CreateNewChild(int32_t index)
{
    // The slot gets its index-based name and its position, and this list becomes its listener.
    auto* patch = new DynamicProgramPatch(GetIndexName(index), program, index);
    patch->AddListener(this);
    return patch;
}

const char* ProgramPatchList::GetChildStorageTypeName()
{
    return ZelmProtocolMessage::VoiceModelPatch::descriptor()->name().c_str();
}

//==============================================================================
void ProgramPatchList::UpdatePatchIndexes()
{
    // Positions are reassigned from 0: inserting N at 1 into [A,B] gives A 0, N 1, B 2.
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (DynamicProgramPatch* patch = GetEntry(i))
            patch->SetPatchIndex(i);
}

void ProgramPatchList::ChildrenAdded(int32_t firstIndex, int32_t count)
{
    // The slots are renumbered before the base hook runs.
    UpdatePatchIndexes();
    DynamicSizeObjectGroupBase::ChildrenAdded(firstIndex, count);
    if (program != nullptr)
        program->UpdateMonoPriorityChoices();
}

void ProgramPatchList::ChildrenAboutToBeRemoved(int32_t firstIndex, int32_t count)
{
    // The range is clipped to the list: firstIndex 2, count 5 and 4 slots give end 4, so slots 2
    // and 3.
    const int32_t end = std::min(firstIndex + count, GetNumChildren());
    // The lambda looks up the sounding voices again rather than reusing this check, as it runs
    // through CallOnEngineThread.
    if (program != nullptr && program->GetSoundingVoices() != nullptr)
        CallOnEngineThread(
            [this, firstIndex, end]
            {
                // The voices and the notes that wait go before the patches they play.
                if (SoundingProgramVoices* voices = program->GetSoundingVoices())
                {
                    voices->ReleaseAllVoices();
                    voices->ForgetPreparedNotes();
                }
                for (int32_t i = firstIndex; i < end; ++i)
                    if (DynamicProgramPatch* patch = GetEntry(i))
                        patch->Disengage();
            });
    // On the calling thread, each slot stops reporting to this list, and its current patch, if
    // any, gives back its voice-model resources.
    for (int32_t i = firstIndex; i < end; ++i)
        if (DynamicProgramPatch* slot = GetEntry(i))
        {
            slot->RemoveListener(this);
            if (ProgramPatchBase* patch = slot->GetPatch())
                patch->ReleaseVoiceModelResources();
        }
}

void ProgramPatchList::ChildrenRemoved(int32_t firstIndex, int32_t count)
{
    // Removing slot 0 of [A,B,C] leaves B at 0 and C at 1.
    UpdatePatchIndexes();
    DynamicSizeObjectGroupBase::ChildrenRemoved(firstIndex, count);
    if (program != nullptr)
        program->UpdateMonoPriorityChoices();
}

void ProgramPatchList::ChildrenRearranged(const std::vector<int32_t>& newPositions)
{
    // Unlike add and remove, a reorder does not refresh the mono-priority choices.
    UpdatePatchIndexes();
    DynamicSizeObjectGroupBase::ChildrenRearranged(newPositions);
}

void ProgramPatchList::PrepareInsertedChild(int32_t index)
{
    // Nothing is engaged while the program has no sounding voices or the index is out of range.
    if (program != nullptr && program->GetSoundingVoices() != nullptr)
        if (DynamicProgramPatch* patch = GetEntry(index))
            patch->Engage();
}

// All arguments are ignored: any change a slot reports refreshes the choices.
void ProgramPatchList::ObjectChildChanged(Object*, int32_t, Object*)
{
    if (program != nullptr)
        program->UpdateMonoPriorityChoices();
}

} // namespace Corvane
