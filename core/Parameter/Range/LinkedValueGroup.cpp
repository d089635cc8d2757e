/*
 * Both linking hooks depend on one flag, so a single ScopedLinkingSuspension stops constraining
 * and refitting for every child at once.
 */
#include "Parameter/Range/LinkedValueGroup.h"

namespace Corvane
{

LinkedValueGroup::LinkedValueGroup(const char* name)
    : ServerObject(name)
{
}

void LinkedValueGroup::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    // The base notification runs even while linking is suspended.
    ServerObject::ChildValueChanged(child, changeMode);
    if (linkingEnabled)
        LinkedValueChanged(static_cast<ServerObject*>(child), changeMode);
}

void LinkedValueGroup::ConstrainProposedValue(ServerObject* child, Value& proposedValue)
{
    if (linkingEnabled)
        ConstrainValue(child, proposedValue);
}

} // namespace Corvane
