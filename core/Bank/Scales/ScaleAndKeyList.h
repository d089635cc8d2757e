#pragma once

#include "Bank/Scales/ScaleAndKey.h"
#include "Object/DynamicSizeObjectGroup.h"
#include "Parameter/Signal/ModulationSourceData.h"

#include <cstdint>

namespace Corvane
{

class IntParameter;

/** "Scale List": any number of scale entries, named by position, of which the owner (a performance,
    a program, the system preferences) selects one with an index parameter named "Scale". The owner
    stores the entries and the selection in its own message; the list stores nothing by itself.

    When a voice starts, its pitch receives the selected entry's offset for its note.
*/
class ScaleAndKeyList : public DynamicSizeObjectGroup<ScaleAndKey, 0>
{
public:
    /** persistGlobally: the system preferences' list, whose changes are written with the preferences. */
    explicit ScaleAndKeyList(bool persistGlobally, const char* name = "Scale List");

    /** An entry that persists as the list does. */
    ServerObject* CreateNewChild(int32_t index) override;

    /** "ScaleAndKey". */
    const char* GetChildStorageTypeName() override;

    /** The offset of the note in the entry the selector's value, modulated for the voice vector (its
        first lane), selects; 0 when that entry does not exist or has no scale.
    */
    float GetModulatedNoteOffset(IntParameter& selector, const ModulationSourceData* voiceVector,
                                 uint8_t note);

    /** The same with the selector's stored value. */
    float GetNoteOffset(IntParameter& selector, uint8_t note);

private:
    float GetNoteOffsetAt(int32_t index, uint8_t note);

    const bool persistGlobally;
};

} // namespace Corvane
