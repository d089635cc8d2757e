#pragma once

#include "Parameter/Value.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ZelmProtocolMessage
{
class ParameterDescriptor;
}

namespace Corvane
{

class ModulationIntensityParameterDescriptor;
class Object;
class ParameterControlTaper;

/** Where a control position fell on a taper: the values and positions at the two ends of the piece
    of travel that produced a value. The snapping of ControlPositionToValue works from it.
*/
struct TaperSegment
{
    Value lowValue;
    float lowPosition = 0.0f;
    Value highValue;
    float highPosition = 0.0f;
};

/** Describes the value space of a parameter: its value type, range, validity, relative stepping,
    text form and unit, control taper, value groups, stored form and modulation.

    Every object with a value points to one descriptor; descriptors are shared, usually static,
    objects. Queries never change a descriptor, so they may run on any thread; only the listener
    registry changes at run time, under its own mutex.

    The base answers every operation with a neutral default; GetType and the two text conversions
    are left to the concrete classes.
*/
class ParameterDescriptor
{
public:
    /** The value-type index that GetType returns. */
    enum ValueType
    {
        NumericInt = 0,
        NumericFloat = 1,
        String = 2,
        StringList = 3,
        Toggle = 4,
        DatabaseSelector = 5,
        DatabaseUuidSelector = 6,
        ObjectAlias = 7,
        ObjectSelector = 8
    };

    /** Hears that a descriptor's properties changed or that it goes away. */
    class Listener
    {
    public:
        virtual ~Listener();
        virtual void DescriptorChanged(ParameterDescriptor* descriptor);
        virtual void DescriptorDeleted(ParameterDescriptor* descriptor);
    };

    /** Called once per registered listener, with the descriptor that notifies. */
    using ListenerCallback = std::function<void(Listener&, ParameterDescriptor&)>;

    /** Tells every listener DescriptorDeleted. */
    virtual ~ParameterDescriptor();

    //==============================================================================
    virtual Value GetMinValue() const;
    virtual Value GetMaxValue() const;
    virtual int32_t GetMinInt() const;
    virtual int32_t GetMaxInt() const;

    /** Limits the value to the descriptor's range in place. */
    virtual void ClipValue(Value& value) const;

    /** Every valid integer of the range, in ascending order. */
    virtual void GetValidValues(std::vector<Value>& values) const;
    virtual int32_t GetRelativeStepSize() const;

    /** The value moved by a number of relative steps; not clipped. With useStepSize, a range of
        250 values or more moves by 1/250 of the control travel per step and snaps to a round step.
    */
    virtual Value OffsetValueByRelativeSteps(const Value& value, int32_t steps, bool useStepSize) const;
    virtual bool IsLinearNumeric() const;
    virtual bool AllowUndo() const;
    virtual bool IsValidValue(const Value& value) const;
    virtual ValueType GetType() const = 0;

    /** Whether a parameter of this descriptor can be a modulation target. */
    virtual bool CanModulate() const;
    virtual ModulationIntensityParameterDescriptor* GetModulationIntensityDescriptor() const;
    virtual Object* GetModulationSourceObject(int32_t sourceId) const;
    virtual ParameterControlTaper* GetControlTaper() const;

    /** The range in the domain in which modulation amounts are added. */
    virtual int32_t GetModulatedMin() const;
    virtual int32_t GetModulatedMax() const;

    virtual Value ConvertTextToValue(const std::string& text) const = 0;
    virtual std::string ConvertValueToText(const Value& value) const = 0;

    /** The longest text a value produces; 0 when no limit is known. */
    virtual int32_t GetMaxTextLength() const;

    /** The unit shown after a value ("dB", "%"), empty when there is none. */
    virtual std::string GetUnitText() const;

    virtual int32_t GetValueGroup(const Value& value) const;
    virtual int32_t GetNumValueGroups() const;
    virtual const char* GetValueGroupName(int32_t index) const;

    /** Between the value a parameter holds and the value written into stored files and messages. */
    virtual Value ConvertValueToStorage(const Value& value) const;
    virtual Value ConvertValueFromStorage(const Value& storedValue) const;

    /** A zero-terminated list of the sound-database types a selector's values come from, or null. */
    virtual const int32_t* GetAssociatedDatabaseTypes() const;
    virtual Object* GetAssociatedRootObject() const;
    virtual bool IsAssociatedLeafObject(Object* object) const;

    /** Calls the callback once per registered listener. */
    virtual void NotifyListeners(const ListenerCallback& callback);

    //==============================================================================
    /** Adds a listener once. */
    void AddListener(Listener* listener);

    /** Removes a listener; during a notification the entry is only cleared and compacted later. */
    void RemoveListener(Listener* listener);

    /** The notification loop behind NotifyListeners: the registry mutex is released around every
        call, listeners added meanwhile are reached and removed ones skipped.
    */
    void NotifyCallbacks(const ListenerCallback& callback);

    /** The value at a control position (0 to 1; NaN counts as 0), optionally snapped to a round
        step of the value change over one thousandth of the travel.
    */
    Value ControlPositionToValue(float position, bool snap, float stepScale) const;

    /** The control position (0 to 1) of a value. */
    float ValueToControlPosition(const Value& value) const;

    /** Makes the descriptor's values the valid integers of its range, for the control mapping. */
    void BuildQuantizationList();

    /** Writes the descriptor part of the digest from the virtual answers, so it serves every class. */
    void WriteToMessage(ZelmProtocolMessage::ParameterDescriptor& message) const;

    /** The wire number of a value-type index; the two orders differ from index 6 on. */
    static int32_t ValueTypeToWire(ValueType type);

    /** The value-type index of a wire number; an unknown number reads as NumericInt. */
    static ValueType ValueTypeFromWire(int32_t wireType);

    /** The wire number of every value-type index, in index order. */
    static constexpr int32_t wireTypeTable[9] = {0, 1, 2, 3, 4, 5, 8, 6, 7};

    /** 0 until a server descriptor registers itself. */
    int64_t GetID() const { return id; }

    const char* GetName() const { return CurrentName(); }

protected:
    explicit ParameterDescriptor(const char* descriptorName = "");

    /** A descriptor whose name a later digest replaces while others read it guards the read. */
    virtual const char* CurrentName() const { return name; }

    int64_t id = 0;
    const char* name;
    std::vector<int32_t> quantizationList;

private:
    std::mutex registryMutex;
    std::vector<Listener*> listeners;
    int32_t notificationDepth = 0;
    bool needsCompaction = false;

    ParameterDescriptor(const ParameterDescriptor&) = delete;
    ParameterDescriptor& operator=(const ParameterDescriptor&) = delete;
};

} // namespace Corvane
