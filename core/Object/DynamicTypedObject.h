#pragma once

#include "Object/ObjectTree.h"
#include "Object/ServerObject.h"
#include "Object/Threads/EngineThread.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Objects/StringParameter.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/StringParameterDescriptor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace Corvane
{

class ParameterDescriptor;

/** The pause state of a slot's sub-rate processing: while its count is above 0, the engine leaves
    the slot alone and edits apply to it directly. Changed only on the engine thread.
*/
template <typename Owner> class SubratePauser
{
public:
    explicit SubratePauser(Owner* pausedOwner)
        : owner(pausedOwner)
    {
    }

    virtual ~SubratePauser() = default;

    /** Runs the edit with the owner paused around it: the count rises before and falls after on the
        engine thread (or here, without an engine), and the owner counts as in use by the engine
        meanwhile.
    */
    void PerformPaused(const std::function<void()>& edit)
    {
        RunOnEngineThread(
            [this]
            {
                pauseCount.fetch_add(1);
                owner->AddToEngineCounter(1);
            });
        struct Resume
        {
            SubratePauser& pauser;
            ~Resume()
            {
                pauser.RunOnEngineThread(
                    [this]
                    {
                        pauser.pauseCount.fetch_sub(1);
                        pauser.owner->AddToEngineCounter(-1);
                    });
            }
        } resume{*this};
        edit();
    }

    Owner* owner;
    std::atomic<int32_t> pauseCount{0};

private:
    void RunOnEngineThread(const std::function<void()>& closure)
    {
        ObjectTree* context = owner->GetObjectTree();
        EngineThread* calls = context != nullptr ? context->GetEngineThread() : nullptr;
        if (calls != nullptr)
            calls->CallOnEngineThread(closure);
        else
            closure();
    }
};

/** The descriptor "Name String" of slot names (at most 256 bytes): the shared one, so that the
    name has one descriptor.
*/
inline NameStringParameterDescriptor& GetNameStringParameterDescriptor()
{
    return SharedDescriptors::Get().nameString;
}

//==============================================================================
/** A slot in the object tree whose content is one of several kinds, chosen by its "Type" parameter:
    it holds one child of the chosen kind, named "Object", and replaces that child whenever the type
    changes.

    T is the common base of the kinds (a ServerObject), TypeEnum the type of the type value, and
    ChangeAction the undoable action of a type change, constructed from (the "Type" parameter, this
    slot, the new value). Concrete slots supply the factory CreateObjectForType and call Initialise
    (or add their own parameters first and call ReplaceTypedObject themselves).

    While an edit runs from a thread that may not change the engine directly, the slot's sub-rate
    processing is paused around it (PerformEdit).
*/
template <typename T, typename TypeEnum, typename ChangeAction> class DynamicTypedObject : public ServerObject
{
public:
    /** The "Type" child: an integer parameter whose undoable changes are ChangeActions. */
    class DynamicObjectTypeParameter : public IntParameter
    {
    public:
        std::unique_ptr<UndoableAction> CreateValueChangeAction(const Value& newValue) override
        {
            return std::make_unique<ChangeAction>(this, GetParentObject(), newValue);
        }
    };

    explicit DynamicTypedObject(const char* name)
        : ServerObject(name)
        , pauser(this)
    {
    }

    /** Deletes the typed child first. */
    ~DynamicTypedObject() override { typedObject.reset(); }

    //==============================================================================
    /** Adds "Type" with the descriptor and the initial type, then the typed child. */
    virtual void Initialise(ParameterDescriptor* typeDescriptor, TypeEnum type)
    {
        AddParameter(typeParameter, "Type", typeDescriptor, Value(static_cast<int32_t>(type)));
        ReplaceTypedObject(type);
    }

    /** A new child of the kind. */
    virtual T* CreateObjectForType(TypeEnum type) = 0;

    /** Whether a new typed child takes over the values of the old one. */
    virtual bool CopyValuesOnTypeChange() { return false; }

    /** The new child has taken the old one's place; typedObject still is the old one. */
    virtual void TypedObjectRemoving(T*) {}
    virtual void TypedObjectChanged(T*) {}
    virtual void ConnectTypedObject(T*) {}

    //==============================================================================
    /** Puts a new child of the type in place of the current one (or adds the first), with the
        child notifications, which find the new child in typedObject; the old child is deleted once
        nobody is told about it any more. Takes no lock and records no undo.
    */
    void ReplaceTypedObject(TypeEnum type)
    {
        T* newChild = CreateObjectForType(type);
        newChild->SetNameIfChanged("Object");

        T* oldChild = typedObject.get();
        if (oldChild == nullptr)
        {
            typedObject.reset(newChild);
            TypedObjectChanged(newChild);
            ConnectTypedObject(newChild);
            AddChild(newChild);
            return;
        }

        const int32_t index = IndexOfChild(oldChild);
        if (index < 0 || index >= GetNumChildren())
        {
            delete newChild;
            throw std::out_of_range("the typed child is not among the children");
        }
        if (CopyValuesOnTypeChange())
            newChild->CopyValuesFrom(oldChild);
        // The slot holds the new child, connected, before its listeners hear of the change.
        std::unique_ptr<T> replaced;
        ReplaceChild(index, newChild, false,
                     [&]
                     {
                         TypedObjectRemoving(oldChild);
                         SwapAsParentAllows(
                             [&]
                             {
                                 replaced.reset(typedObject.release());
                                 typedObject.reset(newChild);
                             });
                         TypedObjectChanged(newChild);
                         ConnectTypedObject(newChild);
                     });

        StopParameterSmoothing(replaced.get(), GetObjectTree(), false);
        DeleteDetachedChild(replaced.release());
    }

    T* GetTypedObject() const { return typedObject.get(); }
    DynamicObjectTypeParameter& GetTypeParameter() { return typeParameter; }
    int32_t GetPauseCount() const { return pauser.pauseCount.load(); }

    //==============================================================================
    void ChildValueChanged(Object* child, ChangeMode) override
    {
        if (child == &typeParameter)
            ReplaceTypedObject(static_cast<TypeEnum>(typeParameter.GetValue().GetInt()));
    }

    /** Runs the edit at once where the slot may be changed directly; otherwise pauses the slot's
        sub-rate processing on the engine thread around it.
    */
    void PerformEdit(const std::function<void()>& edit) override
    {
        ServerObject* parentObject = GetParentObject();
        if (pauser.pauseCount.load() != 0 || parentObject == nullptr || parentObject->CanModifyDirectly())
        {
            edit();
            return;
        }
        pauser.PerformPaused(edit);
    }

    bool CanModifyDirectly() override
    {
        if (pauser.pauseCount.load() != 0)
            return true;
        ServerObject* parentObject = GetParentObject();
        return parentObject == nullptr || parentObject->CanModifyDirectly();
    }

protected:
    /** Takes the typed child away and deletes it, for a slot whose child reaches back into it and
        so must go while the slot is still whole.
    */
    void DeleteTypedObject()
    {
        T* child = typedObject.get();
        if (child == nullptr)
            return;
        if (const int32_t index = IndexOfChild(child); index >= 0)
            RemoveChildren(index, 1, false);
        typedObject.reset();
    }

    DynamicObjectTypeParameter typeParameter;

private:
    /** Runs the swap of the typed child as the parent's own changes run: the parent's blocks read the
        child (a program its patches), and a pause of this slot does not stop them.
    */
    void SwapAsParentAllows(const std::function<void()>& swap)
    {
        if (ServerObject* parentObject = GetParentObject())
            parentObject->RunEngineSynchronised(swap);
        else
            swap();
    }

    std::unique_ptr<T> typedObject;
    SubratePauser<DynamicTypedObject> pauser;
};

//==============================================================================
/** A typed slot with a "Name" parameter that follows the default name of the current type until
    the name is set by anything else.
*/
template <typename T, typename TypeEnum, typename ChangeAction>
class NamedDynamicTypedObject : public DynamicTypedObject<T, TypeEnum, ChangeAction>
{
public:
    using Base = DynamicTypedObject<T, TypeEnum, ChangeAction>;

    explicit NamedDynamicTypedObject(const char* name)
        : Base(name)
    {
    }

    /** Adds "Name", then "Type", then the typed child, and names the slot after its type. */
    void Initialise(ParameterDescriptor* typeDescriptor, TypeEnum type) override
    {
        this->AddParameter(nameParameter, "Name", &GetNameStringParameterDescriptor(),
                           Value(std::string("Unnamed")));
        Base::Initialise(typeDescriptor, type);
        UpdateDefaultName();
    }

    /** The default name of the current type. */
    virtual std::string GetDefaultName() { return "Object"; }

    void UpdateDefaultName()
    {
        if (nameSetByUser)
            return;
        nameParameter.SetValue(Value(GetDefaultName()), ServerObject::directChangeMode);
        nameSetByUser = false; // the change itself set it
    }

    void ChildValueChanged(Object* child, ChangeMode changeMode) override
    {
        if (child == &this->typeParameter)
        {
            Base::ChildValueChanged(child, changeMode);
            UpdateDefaultName();
        }
        else if (child == &nameParameter)
        {
            nameSetByUser = true;
        }
    }

    bool IsNameSetByUser() const { return nameSetByUser; }
    StringParameter& GetNameParameter() { return nameParameter; }

    ~NamedDynamicTypedObject() override = default;

protected:
    StringParameter nameParameter;
    bool nameSetByUser = false;
};

} // namespace Corvane
