#pragma once

#include <cstdint>
#include <string>

namespace Corvane
{

/** Describes the value space of a parameter: its value type, whether it can be a modulation target
    and the unit its values are shown with. Descriptors are shared, usually static, objects; every
    object with a value points to one, and queries never change a descriptor, so they may run on any
    thread.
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

    virtual ~ParameterDescriptor();

    virtual ValueType GetType() const = 0;

    /** Whether a parameter of this descriptor can be a modulation target. */
    virtual bool CanModulate() const;

    /** The unit shown after a value ("dB", "%"), empty when there is none. */
    virtual std::string GetUnitText() const;

    /** 0 until a server descriptor registers itself. */
    int64_t GetID() const { return id; }

    const char* GetName() const { return name; }

protected:
    explicit ParameterDescriptor(const char* descriptorName = "");

    int64_t id = 0;
    const char* name;
};

} // namespace Corvane
