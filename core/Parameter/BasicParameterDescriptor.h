#pragma once

#include "Parameter/IntParameterDescriptor.h"

#include <memory>

namespace Corvane
{

class ModulationIntensityParameterDescriptor;

/** An integer range with a value type, a linear flag and, for modulatable parameters, the
    descriptor of a modulation's intensity, which it owns.
*/
class BasicParameterDescriptor : public IntParameterDescriptor
{
public:
    BasicParameterDescriptor(const char* descriptorName, int32_t minimum, int32_t maximum,
                             const ParameterTextConverter* textConverter, ValueType valueType,
                             const ParameterStorageConverter* storageConverter, bool modulatable,
                             bool linear);
    ~BasicParameterDescriptor() override;

    int32_t GetMinInt() const override;
    int32_t GetMaxInt() const override;
    bool IsLinearNumeric() const override;
    ValueType GetType() const override;
    bool CanModulate() const override;
    ModulationIntensityParameterDescriptor* GetModulationIntensityDescriptor() const override;

    /** Gives the descriptor a fresh intensity descriptor without converters of its own, default
        intensity 0 and no range limit, deleting the one it had; the intensity's range follows this
        descriptor's current range.
    */
    void CreateModulationIntensityDescriptor();

    /** Replaces (and deletes) the intensity descriptor; null makes the parameter unmodulatable. */
    void SetModulationIntensityDescriptor(std::unique_ptr<ModulationIntensityParameterDescriptor> descriptor);

protected:
    int32_t minimum;
    int32_t maximum;
    bool linear;

private:
    std::unique_ptr<ModulationIntensityParameterDescriptor> intensityDescriptor;
    ValueType valueType;
};

//==============================================================================
/** A plain integer range of the type NumericInt. */
class IntegerParameterDescriptor : public BasicParameterDescriptor
{
public:
    IntegerParameterDescriptor(const char* descriptorName, int32_t minimum, int32_t maximum, bool modulatable,
                               bool linear, const ParameterTextConverter* textConverter = nullptr,
                               const ParameterStorageConverter* storageConverter = nullptr);
};

//==============================================================================
/** An on/off switch: 0 and 1 of the type Toggle, shown as "Off" and "On". */
class BoolParameterDescriptor : public BasicParameterDescriptor
{
public:
    BoolParameterDescriptor(const char* descriptorName, bool modulatable);

    std::string ConvertValueToText(const Value& value) const override;
    int32_t GetMaxTextLength() const override;
};

} // namespace Corvane
