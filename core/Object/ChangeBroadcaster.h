#pragma once

#include <vector>

namespace Corvane
{

class ChangeBroadcaster;

/** Hears that a ChangeBroadcaster changed. */
class ChangeListener
{
public:
    virtual ~ChangeListener();

    virtual void ChangeListenerCallback(ChangeBroadcaster* source) = 0;
};

//==============================================================================
/** Tells its listeners, synchronously and in the order they were added, that it changed. It has no
    lock: its users call it from the thread that changes it.
*/
class ChangeBroadcaster
{
public:
    virtual ~ChangeBroadcaster();

    /** Appends a listener unless it is already there. */
    void AddChangeListener(ChangeListener* listener);

    /** Removes the first occurrence of the listener. */
    void RemoveChangeListener(ChangeListener* listener);

    /** Calls every listener on the calling thread. */
    void SendChangeMessage();

private:
    std::vector<ChangeListener*> changeListeners;
};

} // namespace Corvane
