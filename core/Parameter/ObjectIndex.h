#pragma once

#include "Parameter/IntParameterDescriptor.h"
#include "Parameter/Objects/IntParameter.h"

#include <memory>

namespace Corvane
{

class ModulationIntensityParameterDescriptor;

/** An integer parameter that selects one child of another object, its target, by position: the
    scale of a performance among the scales of a list, a step of a step list.

    It is its own descriptor, whose range, 0 to the target's child count - 1, follows the target, and
    it listens to the target so that it keeps selecting the same child while children are added,
    removed or reordered. A removed selection is clipped into the new range. These moves are direct
    value changes (not undoable) of the edit that changed the target.

    Without a target the range is the single value of the minimum.
*/
class ObjectIndex : public IntParameter, public IntParameterDescriptor, public Object::Listener
{
public:
    /** The target may be null. The value starts at 0. */
    ObjectIndex(const char* name, Object* target);
    ~ObjectIndex() override;

    // The object's side of names the two bases share.
    using ServerObject::AddListener;
    using ServerObject::GetID;
    using ServerObject::GetName;
    using ServerObject::RemoveListener;

    /** Listens to another target from now on; nothing when it is the current one. */
    void SetTarget(Object* newTarget);
    Object* GetTarget() const { return target; }

    /** Makes the index modulatable: creates its modulation intensity descriptor, replacing any
        previous one.
    */
    void EnableModulation();

    /** Runs after SetTarget installed a new target; nothing here. */
    virtual void TargetChanged();

    //==============================================================================
    // As an object.
    std::string GetValueAsText(const Value& value) override;

    // As a descriptor.
    int32_t GetMaxInt() const override;
    bool IsLinearNumeric() const override;
    bool CanModulate() const override;
    ModulationIntensityParameterDescriptor* GetModulationIntensityDescriptor() const override;

    /** A decimal integer (leading blanks and a sign allowed, "," as thousands separator), not
        clipped; GetMinInt for a text that is not a number.
    */
    Value ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const Value& value) const override;

    // As the target's listener.
    void ObjectDeleted(Object* object) override;
    void ObjectChildAdded(Object* object, int32_t firstIndex, int32_t count) override;
    void ObjectChildRemoved(Object* object, int32_t firstIndex, int32_t count) override;
    void ObjectChildRearranged(Object* object, const std::vector<int32_t>& newPositions) override;

protected:
    /** The selected position. */
    int32_t GetIndex();

    /** Sets the position directly (change mode 2); the range clips it. */
    void SetIndex(int32_t index);

    /** The target's child count, 0 without a target. */
    int32_t GetTargetChildCount() const;

private:
    /** What every change of the target starts with: the descriptor's listeners hear that the range
        changed, and the modulations take the new range.
    */
    void TargetRangeChanged();
    void RefreshModulationRange();

    Object* target;
    std::unique_ptr<ModulationIntensityParameterDescriptor> intensityDescriptor;
};

//==============================================================================
/** An object index that may select nothing: the value -1, shown as "None". It starts at -1. */
class NullableObjectIndex : public ObjectIndex
{
public:
    NullableObjectIndex(const char* name, Object* target);

    int32_t GetMinInt() const override;
    std::string ConvertValueToText(const Value& value) const override;
};

//==============================================================================
/** An object index that selects nothing (-1) exactly while its target is absent or has no
    children: the first child added is selected, and removing the last one selects nothing again.
*/
class DynamicallyNullableObjectIndex : public NullableObjectIndex
{
public:
    DynamicallyNullableObjectIndex(const char* name, Object* target);

    int32_t GetMinInt() const override;
    void TargetChanged() override;

    void ObjectChildAdded(Object* object, int32_t firstIndex, int32_t count) override;
    void ObjectChildRemoved(Object* object, int32_t firstIndex, int32_t count) override;

    bool IsNullable() const { return nullable; }

private:
    /** Recomputes nullable from the target and sets the value again, so the range applies. */
    void UpdateNullable();

    bool nullable = true;
};

} // namespace Corvane
