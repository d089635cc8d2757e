#pragma once

#include "Bank/Mixer/MixerSignalSelector.h"
#include "Object/ServerObject.h"
#include "Parameter/IntParameter.h"
#include "Parameter/StringParameter.h"

#include <functional>
#include <string>

namespace Corvane
{

/** A slot of a performance's track list ("Tracks"): its "Name" and its "Type" ("Off",
    "Instrument", "Audio", "Aux").

    Until the user names the slot, its name follows its type and its place among the slots of that
    type: "Instrument Track 1", "Audio Track 2". A name set in any other way (by hand or read from
    storage) is the user's and stays through later type changes.

    The mixer signal selectors that select this track keep themselves in its list of attached
    selectors; they are detached when the slot goes.
*/
class DynamicTrack : public ServerObject
{
public:
    /** A slot of type "Off". The performance runs the slot's edits; without one they run as any
        server object's do.
    */
    explicit DynamicTrack(const char* name, ServerObject* owningPerformance = nullptr);

    /** Detaches its selectors. */
    ~DynamicTrack() override;

    /** The type's text, " Track", and, in a track list, a blank and the slot's number among the
        slots of its type (from 1, counting this one).
    */
    std::string GetDefaultName();

    /** Unless the user named the slot, sets "Name" to the default name, directly. */
    void UpdateDefaultName();

    /** True once "Name" was set other than by UpdateDefaultName. */
    bool HasCustomName() const { return customName; }

    int32_t GetType();

    StringParameter& GetNameParameter() { return nameParameter; }
    IntParameter& GetTypeParameter() { return typeParameter; }

    /** The selectors that select this track; the selectors keep it. */
    MixerSignalSelector::SelectorList& GetAttachedSelectors() { return attachedSelectors; }

    /** Clears every attached selector's link to this track, then forgets them. */
    void DetachAll();

    ServerObject* GetPerformance() const { return performance; }

    /** The mixer channel that the slot's sound plays through while the slot is active, else -1.
        None until the slot holds a track that sounds.
    */
    int32_t GetActiveMixerChannel() const { return -1; }

    //==============================================================================
    void ChildValueChanged(Object* child, int32_t changeMode) override;

    /** Runs through the performance's PerformEdit. */
    void PerformEdit(const std::function<void()>& edit) override;

private:
    ServerObject* performance;
    StringParameter nameParameter;
    IntParameter typeParameter;
    bool customName = false;
    MixerSignalSelector::SelectorList attachedSelectors;
};

} // namespace Corvane
