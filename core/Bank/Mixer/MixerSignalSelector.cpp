#include "Bank/Mixer/MixerSignalSelector.h"

namespace Corvane
{

MixerSignalSelector::~MixerSignalSelector()
{
    AttachTo(nullptr);
}

void MixerSignalSelector::AttachTo(SelectorList* list)
{
    if (attachedTo != nullptr)
        attachedTo->Remove(this);
    attachedTo = list;
    if (attachedTo != nullptr)
        attachedTo->Add(this);
}

void DetachAllSelectors(MixerSignalSelector::SelectorList& list)
{
    for (MixerSignalSelector* selector : list)
        selector->ClearAttachment();
    list.Clear();
}

} // namespace Corvane
