#pragma once

#include "Object/Undo/ChildDeleteAction.h"
#include "SubRate/Modulation/Routing/SelectorSnapshot.h"

#include <memory>
#include <vector>

namespace Corvane
{

class DynamicModulatorListBase;

/** Deletes a run of modulator slots so that undo brings their routings back: before the slots go
    (which points their selectors at "Off"), it keeps the selectors of every deleted slot, each with
    its own id; undo re-creates the slots and then points those selectors at them again. Selectors
    of the slots behind the run follow their slots by renumbering alone.
*/
class ChildModulatorDeleteAction : public ChildDeleteAction
{
public:
    ChildModulatorDeleteAction(DynamicModulatorListBase* list, int32_t index, int32_t count);
    ~ChildModulatorDeleteAction() override;

    /** Fails when the list is gone or a slot of the run is not a modulator slot. */
    bool Perform() override;

    /** The base undo, then every kept selector gets its id back; false when one of them is gone
        (the others are still set).
    */
    bool Undo() override;

    size_t GetNumSnapshots() const { return snapshots.size(); }

private:
    std::vector<std::unique_ptr<SelectorSnapshot>> snapshots;
};

} // namespace Corvane
