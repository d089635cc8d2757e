#pragma once

#include <cstdint>
#include <string>

namespace Corvane
{

/** Turns a parameter's integer value into the text shown to the user and parses a typed text back;
    also names the unit and the longest text a value can produce. Integer descriptors delegate their
    text operations to one.
*/
class ParameterTextConverter
{
public:
    virtual ~ParameterTextConverter();

    virtual std::string ConvertValueToText(int32_t value) const = 0;
    virtual int32_t ConvertTextToValue(const std::string& text) const = 0;

    /** 0: no limit known. */
    virtual int32_t GetMaxTextLength() const;
    virtual std::string GetUnitText() const;
};

//==============================================================================
/** Decimal integers. With ShowPlus 1, values of 1 or more are written with a leading "+". Parsing
    reads an optional sign and the digits up to the first other character (0 without digits),
    saturated at the 32-bit limits.
*/
template <int ShowPlus> class IntegerNumberParameterTextConverter : public ParameterTextConverter
{
public:
    std::string ConvertValueToText(int32_t value) const override
    {
        std::string text = std::to_string(value);
        if (ShowPlus != 0 && value >= 1)
            text.insert(text.begin(), '+');
        return text;
    }

    int32_t ConvertTextToValue(const std::string& text) const override { return ParseDecimalInteger(text); }

    /** The shared instance: the default text converter of integer descriptors built without one.
        Constant-initialised, so static descriptors of any unit may point to it during start-up.
    */
    static const IntegerNumberParameterTextConverter& GetInstance()
    {
        static constinit const IntegerNumberParameterTextConverter instance{};
        return instance;
    }

    static int32_t ParseDecimalInteger(const std::string& text);
};

/** A typed number ('.' as the decimal point, ',' as the thousands separator) times the scale,
    rounded half away from zero and saturated at the 32-bit limits; 0 for a text that is not a number.
*/
int32_t ParseScaledNumber(const std::string& text, double scale);

//==============================================================================
/** Fixed-point numbers: the integer value counts units of 1/divisor, shown with as many decimals as
    the divisor needs (25 with divisor 10 shows 2.5, with divisor 100 0.25; divisor 1 shows the
    integer). With showPlus, values above 0 get a leading "+". Parsing reads a decimal number ('.' as
    the decimal point, ',' as the thousands separator) and rounds it to the nearest unit; a text that
    is not a number gives 0.
*/
class DecimalNumberParameterTextConverter : public ParameterTextConverter
{
public:
    DecimalNumberParameterTextConverter(int32_t divisor, bool showPlus);

    std::string ConvertValueToText(int32_t value) const override;
    int32_t ConvertTextToValue(const std::string& text) const override;

    int32_t GetDecimals() const { return decimals; }

private:
    int32_t decimals;
    int32_t divisor;
    bool showPlus;
};

} // namespace Corvane
