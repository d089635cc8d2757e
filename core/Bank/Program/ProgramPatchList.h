#pragma once

#include "Bank/Program/DynamicProgramPatch.h"
#include "Object/DynamicSizeObjectGroup.h"
#include "Object/Object.h"

#include <cstdint>
#include <vector>

namespace Corvane
{

class Program;

/** A program's "Patches": its DynamicProgramPatch slots, named by position, at most
    SynthLimits::GetMaxNumPatchesPerProgram of them and, while the program sits on a track, no more
    than the performance's patch budget leaves room for.

    Every change of the list tells each slot its position; removing slots of a sounding program
    silences its voices and disengages the slots on the engine thread first, and each removed patch
    then frees its voice-model resources.
*/
class ProgramPatchList : public DynamicSizeObjectGroupBase, public Object::Listener
{
public:
    explicit ProgramPatchList(Program* owner);
    ~ProgramPatchList() override;

    DynamicProgramPatch* GetEntry(int32_t index);

    //==============================================================================
    /** The room left in the list, then in the performance's budget; may be negative. */
    int32_t ClampCreateCount(int32_t requestedCount) override;
    int32_t GetMaxNumChildren() override;
    ServerObject* CreateNewChild(int32_t index) override;
    const char* GetChildStorageTypeName() override;

    void ChildrenAdded(int32_t firstIndex, int32_t count) override;
    void ChildrenAboutToBeRemoved(int32_t firstIndex, int32_t count) override;
    void ChildrenRemoved(int32_t firstIndex, int32_t count) override;
    void ChildrenRearranged(const std::vector<int32_t>& newPositions) override;

    /** A slot inserted while the program sounds is engaged (engine thread). */
    void PrepareInsertedChild(int32_t index) override;

    /** A slot replaced its patch: the mono-priority choices follow. */
    void ObjectChildChanged(Object* object, int32_t index, Object* replacedChild) override;

private:
    void UpdatePatchIndexes();

    Program* program;
};

} // namespace Corvane
