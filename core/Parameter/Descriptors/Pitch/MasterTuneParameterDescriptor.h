#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** The instrument's master tuning in cents, shown with the pitch of A it gives: "+10 cents
    (442.55 Hz)". A relative step is ten cents.
*/
class MasterTuneParameterDescriptor : public ScaledValueParameterDescriptor<1>
{
public:
    class ParameterTextConverter : public DecimalNumberParameterTextConverter
    {
    public:
        ParameterTextConverter();

        std::string ConvertValueToText(int32_t cents) const override;

        /** The leading signed number, in cents; the rest ("cents", the pitch) is ignored. */
        int32_t ConvertTextToValue(const std::string& text) const override;
    };

    /** Bounds in cents. */
    MasterTuneParameterDescriptor(const char* descriptorName, float minimum, float maximum);

    int32_t GetRelativeStepSize() const override;
    std::string GetUnitText() const override;

private:
    ParameterTextConverter tuneTextConverter;
};

} // namespace Corvane
