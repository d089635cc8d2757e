#pragma once

#include "Parameter/ParameterDescriptor.h"

#include <memory>
#include <string>
#include <vector>

namespace Corvane
{

/** The client-side copy of a descriptor, read from the descriptor part of its digest.

    It answers range, type, flags, unit, text length and value-group names from what it read, and
    keeps no converters: texts convert to Int32 0 and the empty text. It takes no lock; its owner
    re-reads it with ReadFromMessage and keeps queries off it meanwhile. The taper of the digest is
    kept but not exposed, so control positions of a storage object are always the linear ones.
*/
class ParameterDescriptorStorage : public ParameterDescriptor
{
public:
    ParameterDescriptorStorage();

    Value GetMinValue() const override;
    Value GetMaxValue() const override;
    int32_t GetMinInt() const override;
    int32_t GetMaxInt() const override;
    bool AllowUndo() const override;
    ValueType GetType() const override;
    bool CanModulate() const override;
    Value ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const Value& value) const override;
    int32_t GetMaxTextLength() const override;
    std::string GetUnitText() const override;
    int32_t GetNumValueGroups() const override;

    /** The empty text for an index outside the names. */
    const char* GetValueGroupName(int32_t index) const override;

    /** Replaces the copy by the message's; the stored taper changes only when the message carries a
        piecewise-linear one.
    */
    virtual void ReadFromMessage(const ZelmProtocolMessage::ParameterDescriptor& message);

    /** The taper the last digest carried (kept, not answered by GetControlTaper). */
    const std::shared_ptr<ParameterControlTaper>& GetStoredControlTaper() const { return controlTaper; }

private:
    ValueType valueType = NumericInt;
    Value minimum;
    Value maximum;
    int32_t maxTextLength = 0;
    bool canModulate = false;
    bool allowUndo = false;
    std::string unitText;
    std::string nameText;
    std::vector<std::string> valueGroupNames;
    std::shared_ptr<ParameterControlTaper> controlTaper;
};

} // namespace Corvane
