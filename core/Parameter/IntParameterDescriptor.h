#pragma once

#include "Parameter/ServerParameterDescriptor.h"

namespace Corvane
{

class ModulationSourceData;
class ParameterStorageConverter;
class ParameterTextConverter;
class ServerObject;

/** An integer descriptor whose texts and stored form come from a text converter and a storage
    converter. Values are clipped before they are shown or stored and after they are parsed or read
    back. Its own range is 0..0; BasicParameterDescriptor gives real ranges.
*/
class IntParameterDescriptor : public ServerParameterDescriptor
{
public:
    /** Null converters take the shared plain integer text converter and the generic storage
        converter.
    */
    IntParameterDescriptor(const char* descriptorName, const ParameterTextConverter* textConverter,
                           const ParameterStorageConverter* storageConverter);

    /** Goes back to the shared converters first, as a derived descriptor's own converter members are
        already gone by now.
    */
    ~IntParameterDescriptor() override;

    void ClipValue(Value& value) const override;
    bool IsValidValue(const Value& value) const override;
    ValueType GetType() const override;
    Value ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const Value& value) const override;
    int32_t GetMaxTextLength() const override;
    std::string GetUnitText() const override;
    Value ConvertValueToStorage(const Value& value) const override;
    Value ConvertValueFromStorage(const Value& storedValue) const override;

    /** The control position (0 to 1) of the parameter's modulated value on one voice lane (0 to 3). */
    virtual float GetVoiceControlPosition(ServerObject* parameter, const ModulationSourceData* voices,
                                          int32_t lane);

    /** Replaces both converters, with the same defaults for null. */
    void SetConverters(const ParameterTextConverter* textConverter,
                       const ParameterStorageConverter* storageConverter);

    const ParameterTextConverter& GetTextConverter() const { return *textConverter; }
    const ParameterStorageConverter& GetStorageConverter() const { return *storageConverter; }

private:
    const ParameterTextConverter* textConverter;
    const ParameterStorageConverter* storageConverter;
};

} // namespace Corvane
