#pragma once

#include "Bank/AssignableMacroModifier.pb.h"
#include "Object/DynamicSizeObjectGroup.h"
#include "Object/DynamicTypedObject.h"
#include "SubRate/Modulation/Macros/AssignableMacroParameterModulation.h"

#include <google/protobuf/repeated_field.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace Corvane
{

class ModulationContext;
class ModulationSource;
class ModulationSourceData;

/** "Macro Modifiers": the ordered list of a performance's or a program's assignable macros, the
    part of AssignableMacroParameterModulationList<T> that does not depend on the macro class.

    The macro at position p is modulation source first id + p. The list keeps the selectors that use
    a macro pointing at it whenever macros are inserted, removed or moved, switches the selectors of
    a removed macro off, and tells the owner's modulation context when its set of sources or their
    names change. Edits from a thread that may not change the engine directly pause the engine's use
    of the macros around them (PerformEdit).

    The list stores nothing itself: its owner stores the macros in its own message, through
    WriteToMessages and ReadFromMessages.
*/
class AssignableMacroParameterModulationListBase : public DynamicSizeObjectGroupBase
{
public:
    using MacroMessages = google::protobuf::RepeatedPtrField<ZelmProtocolMessage::AssignableMacroModifier>;

    /** Tells the context that its sources changed when macros come, go or move, or are renamed. */
    class SourceDescriptorUpdater : public Object::Listener
    {
    public:
        explicit SourceDescriptorUpdater(ModulationContext* context);

        void ObjectValueChanged(Object* object, ChangeMode changeMode) override;
        void ObjectChildChanged(Object* object, int32_t index, Object* replacedChild) override;
        void ObjectChildAdded(Object* object, int32_t firstIndex, int32_t count) override;
        void ObjectChildRemoved(Object* object, int32_t firstIndex, int32_t count) override;
        void ObjectChildRearranged(Object* object, const std::vector<int32_t>& newPositions) override;

    private:
        void Notify();

        ModulationContext* context;
    };

    /** The owner is the modulation context the macros serve as sources of. */
    AssignableMacroParameterModulationListBase(ModulationContext* owner, int32_t maxMacros,
                                               int32_t firstSourceId);

    /** Stops listening, then deletes the macros, switching their selectors off. */
    ~AssignableMacroParameterModulationListBase() override;

    //==============================================================================
    /** "AssignableMacroModifier". */
    const char* GetChildStorageTypeName() override;

    void ChildrenAdded(int32_t firstIndex, int32_t count) override;
    void ChildrenAboutToBeRemoved(int32_t firstIndex, int32_t count) override;
    void ChildrenRemoved(int32_t firstIndex, int32_t count) override;
    void ChildrenRearranged(const std::vector<int32_t>& newPositions) override;

    /** Runs the edit at once where the list may be changed directly; otherwise pauses the engine's
        use of the macros around it. An empty edit throws std::bad_function_call.
    */
    void PerformEdit(const std::function<void()>& edit) override;
    bool CanModifyDirectly() override;

    int32_t GetMaxNumChildren() override;

    /** A macro named after the position it takes, with the default display name for it. */
    ServerObject* CreateNewChild(int32_t index) override;

    //==============================================================================
    /** The macro at a position, or null. */
    AssignableMacroParameterModulation* GetMacro(int32_t index);

    /** The macro that serves a source id, or null; the owner answers its source lookups with it. */
    ModulationSource* FindMacroSource(int32_t sourceId);

    /** Takes every macro's value for the block; nothing while the list is paused. The owner calls
        it once per sub-rate block before the modulations read the macros.
    */
    void UpdateMacroValues(const ModulationSourceData* data);

    /** Appends one message per macro, in list order. */
    void WriteToMessages(MacroMessages& messages);

    /** Takes as many macros as there are messages (at most the list's maximum; surplus ones are
        ignored) and reads each from its message.
    */
    void ReadFromMessages(const MacroMessages& messages);

    ModulationContext* GetOwnerContext() const { return owner; }
    int32_t GetFirstSourceId() const { return firstId; }
    int32_t GetPauseCount() const { return pauser.pauseCount.load(); }

protected:
    /** A new macro of the list's class, named as given, owned by the list. */
    virtual AssignableMacroParameterModulation* CreateMacro(const char* name) = 0;

private:
    /** Points the selectors of the macros from the position on at their positions. */
    void RenumberFrom(int32_t firstIndex);

    ModulationContext* owner;
    const int32_t maxChildren;
    const int32_t firstId;
    SourceDescriptorUpdater updater;
    SubratePauser<AssignableMacroParameterModulationListBase> pauser;
};

} // namespace Corvane
