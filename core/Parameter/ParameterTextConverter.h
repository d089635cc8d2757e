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

    /** The shared instance: the default text converter of integer descriptors built without one. */
    static const IntegerNumberParameterTextConverter& GetInstance()
    {
        static const IntegerNumberParameterTextConverter instance;
        return instance;
    }

    static int32_t ParseDecimalInteger(const std::string& text);
};

} // namespace Corvane
