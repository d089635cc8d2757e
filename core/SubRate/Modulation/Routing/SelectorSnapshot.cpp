/*
 * Holds the selector paths and ids taken when a source goes; Restore looks each path up in the
 * object tree's directory again and sets its id with the automation change mode.
 */
#include "SubRate/Modulation/Routing/SelectorSnapshot.h"

#include "Object/ObjectDirectory.h"
#include "Object/ObjectTree.h"
#include "Object/ServerObject.h"

namespace Corvane
{

SelectorSnapshot::SelectorSnapshot(ObjectTree* objectTree, std::vector<Entry> selectorEntries)
    : context(objectTree)
    , entries(std::move(selectorEntries))
{
}

bool SelectorSnapshot::Restore()
{
    // Without a tree or directory every entry counts as gone, so Restore answers false unless
    // there are no entries at all.
    ObjectDirectory* directory = context != nullptr ? context->GetObjectDirectory() : nullptr;
    bool allFound = true;
    for (const Entry& entry : entries)
    {
        const boost::intrusive_ptr<Object> found =
            directory != nullptr ? directory->FindObjectByPath(entry.path) : nullptr;
        auto* selector = dynamic_cast<ServerObject*>(found.get());
        // A missing path, an object that is not a server object, or one without a value counts as
        // gone; the loop goes on with the rest.
        if (selector == nullptr || !selector->HasValue())
        {
            allFound = false;
            continue;
        }
        selector->SetValue(Value(entry.sourceId), ServerObject::automationChangeMode);
    }
    return allFound;
}

} // namespace Corvane
