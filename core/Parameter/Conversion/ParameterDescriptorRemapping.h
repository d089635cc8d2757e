#pragma once

#include "Parameter/Conversion/ParameterDescriptorStorage.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace ZelmProtocolMessage
{
class ParameterDescriptorRemapping;
}

namespace Corvane
{

class ParameterTextConverter;

/** Lets a client work with a parameter whose server descriptor differs from the one it expects: it
    carries the descriptor the client is to see (the target) and a transform between values in the
    target's space and values in the server descriptor's space.

    MapValue carries a value from the target's space into the server's (the reference descriptor's),
    UnmapValue the other way. A remapping is replaced as a whole when a new one arrives.
*/
class ParameterDescriptorRemapping
{
public:
    virtual ~ParameterDescriptorRemapping();

    /** From the reference descriptor's space onto the target's. */
    virtual Value UnmapValue(const ParameterDescriptor& reference, const Value& value) const = 0;

    /** From the target's space into the reference descriptor's. */
    virtual Value MapValue(const ParameterDescriptor& reference, const Value& value) const = 0;

    virtual void WriteTransformTable(ZelmProtocolMessage::ParameterDescriptorRemapping& message) const;
    virtual void ReadTransformTable(const ZelmProtocolMessage::ParameterDescriptorRemapping& message);

    /** The wire TransformType: 0 linear, 1 table. */
    virtual int32_t GetTransformType() const = 0;

    //==============================================================================
    /** A linear or table remapping read from the message; null for another transform type. */
    static std::shared_ptr<ParameterDescriptorRemapping>
    CreateFromMessage(const ZelmProtocolMessage::ParameterDescriptorRemapping& message);

    /** Reads name, target, table and text converter again in place. */
    void ReadFromMessage(const ZelmProtocolMessage::ParameterDescriptorRemapping& message);
    void WriteToMessage(ZelmProtocolMessage::ParameterDescriptorRemapping& message) const;

    const std::string& GetRemapFromDescriptorName() const { return remapFromDescriptorName; }
    const ParameterDescriptorStorage& GetTargetDescriptor() const { return targetDescriptor; }

    /** Null for text targets, else the shared plain integer converter. */
    const ParameterTextConverter* GetTextConverter() const { return textConverter; }

protected:
    std::string remapFromDescriptorName;
    ParameterDescriptorStorage targetDescriptor;
    const ParameterTextConverter* textConverter = nullptr;
};

//==============================================================================
/** Stretches the reference descriptor's range linearly onto the target's. Floats map as floats,
    everything else as rounded integers; a range of one value hands the value back unchanged.
*/
class ParameterDescriptorLinearRemapping : public ParameterDescriptorRemapping
{
public:
    Value UnmapValue(const ParameterDescriptor& reference, const Value& value) const override;
    Value MapValue(const ParameterDescriptor& reference, const Value& value) const override;
    int32_t GetTransformType() const override;

    /** toTarget: from the reference's range onto the target's; else the other way. */
    virtual Value MapLinear(const ParameterDescriptor& reference, const Value& value, bool toTarget) const;
};

//==============================================================================
/** An explicit table from target values (from) to server values (to), keyed by the integer of the
    from value. Values without an entry map unchanged; unmapping a value no entry produces gives the
    smallest from value, and with an empty table the value unchanged.
*/
class ParameterDescriptorTableRemapping : public ParameterDescriptorRemapping
{
public:
    Value UnmapValue(const ParameterDescriptor& reference, const Value& value) const override;
    Value MapValue(const ParameterDescriptor& reference, const Value& value) const override;
    void WriteTransformTable(ZelmProtocolMessage::ParameterDescriptorRemapping& message) const override;
    void ReadTransformTable(const ZelmProtocolMessage::ParameterDescriptorRemapping& message) override;
    int32_t GetTransformType() const override;

private:
    /** from integer -> (from value, to value) */
    std::map<int32_t, std::pair<Value, Value>> table;
};

} // namespace Corvane
