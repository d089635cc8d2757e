#pragma once

#include "Bank/Mixer/PointerList.h"
#include "Parameter/IntParameter.h"

namespace Corvane
{

/** A parameter that selects a signal of the mixer (an output port, a bus, an aux track) as the
    target or source of a track.

    The bus or track it selects keeps it in its list of attached selectors, so that deleting that
    bus or track can find every selection of it (and an undo put them back). The selector moves
    itself between these lists; a bus or track that goes clears the selector's link to its list
    first, so that the selector never touches a list that is gone.
*/
class MixerSignalSelector : public IntParameter
{
public:
    /** The selectors that select one bus or track. */
    using SelectorList = PointerList<MixerSignalSelector>;

    /** Leaves the list it is in. */
    ~MixerSignalSelector() override;

    /** Leaves the list it is in and joins the given one (null: none). */
    void AttachTo(SelectorList* list);

    /** Forgets its list without touching it: the list's owner is going. */
    void ClearAttachment() { attachedTo = nullptr; }

    /** The list it is in, or null. */
    SelectorList* GetAttachedTo() const { return attachedTo; }

protected:
    SelectorList* attachedTo = nullptr;
};

/** Clears the link of every selector in the list to it, then empties the list. */
void DetachAllSelectors(MixerSignalSelector::SelectorList& list);

} // namespace Corvane
