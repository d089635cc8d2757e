#pragma once

#include "Object/ServerObject.h"

namespace Corvane
{

/** A group of integer parameters whose values constrain each other: the subclass corrects a child's
    proposed value before it is stored (ConstrainValue) and reacts to a child's change, typically by
    fitting its siblings (LinkedValueChanged).

    Both run only while linking is enabled. Code that sets several children at once suspends linking
    meanwhile (ScopedLinkingSuspension). The children are LinkedValueObjects, which ask the group to
    constrain every value they are given.
*/
class LinkedValueGroup : public ServerObject
{
public:
    explicit LinkedValueGroup(const char* name);

    /** Calls LinkedValueChanged while linking is enabled. */
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    /** Corrects a child's proposed value; the value may be changed in place. */
    virtual void ConstrainValue(ServerObject* child, Value& proposedValue) = 0;
    virtual void LinkedValueChanged(ServerObject* child, ChangeMode changeMode) = 0;

    /** ConstrainValue while linking is enabled; otherwise the value stays as proposed. */
    void ConstrainProposedValue(ServerObject* child, Value& proposedValue);

    bool IsLinkingEnabled() const { return linkingEnabled; }
    void SuspendLinking() { linkingEnabled = false; }
    void ResumeLinking() { linkingEnabled = true; }

    /** Suspends linking for a scope and enables it again at its end. */
    class ScopedLinkingSuspension
    {
    public:
        explicit ScopedLinkingSuspension(LinkedValueGroup& linkedGroup)
            : group(linkedGroup)
        {
            group.SuspendLinking();
        }
        ~ScopedLinkingSuspension() { group.ResumeLinking(); }

        ScopedLinkingSuspension(const ScopedLinkingSuspension&) = delete;
        ScopedLinkingSuspension& operator=(const ScopedLinkingSuspension&) = delete;

    private:
        LinkedValueGroup& group;
    };

private:
    bool linkingEnabled = true;
};

} // namespace Corvane
