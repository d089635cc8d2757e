#pragma once

#include "Parameter/Value.h"

#include <string>
#include <vector>

namespace Corvane
{

class EngineContext;
class ServerObject;

/** One selection to put back: the parameter, by its engine root and full path, and its value. */
struct SavedRouting
{
    EngineContext* engine = nullptr;
    std::string fullPath;
    Value value;

    /** Sets the saved value directly on the parameter found by its path; false when it is gone. */
    bool Restore() const;
};

/** The selections that an undoable delete or type change must put back on undo. Like the actions
    that keep it, it holds no pointers to model objects.
*/
class SavedRoutingList
{
public:
    /** Records the parameter, when its path leads back to it; otherwise records nothing. */
    void Add(ServerObject* parameter);

    /** Restores every record in order; false when any was not found (the others are restored all
        the same).
    */
    bool RestoreAll() const;

    bool IsEmpty() const { return routings.empty(); }
    void Clear() { routings.clear(); }
    const std::vector<SavedRouting>& GetRoutings() const { return routings; }

private:
    std::vector<SavedRouting> routings;
};

} // namespace Corvane
