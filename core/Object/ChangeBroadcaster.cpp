/*
 * Keeps an ordered list of listener pointers, which it does not own, and calls each one back
 * synchronously. Adding skips nulls and duplicates, so each listener gets one call per message.
 */
#include "Object/ChangeBroadcaster.h"

#include <algorithm>

namespace Corvane
{

ChangeListener::~ChangeListener() = default;

ChangeBroadcaster::~ChangeBroadcaster() = default;

void ChangeBroadcaster::AddChangeListener(ChangeListener* listener)
{
    if (listener != nullptr &&
        std::find(changeListeners.begin(), changeListeners.end(), listener) == changeListeners.end())
        changeListeners.push_back(listener);
}

void ChangeBroadcaster::RemoveChangeListener(ChangeListener* listener)
{
    const auto entry = std::find(changeListeners.begin(), changeListeners.end(), listener);
    if (entry != changeListeners.end())
        changeListeners.erase(entry);
}

void ChangeBroadcaster::SendChangeMessage()
{
    // A copy: a listener may remove itself (or others) while it is told.
    const std::vector<ChangeListener*> current = changeListeners;
    for (ChangeListener* listener : current)
        if (std::find(changeListeners.begin(), changeListeners.end(), listener) != changeListeners.end())
            listener->ChangeListenerCallback(this);
}

} // namespace Corvane
