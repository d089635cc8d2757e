/*
 * Converts MIDI key numbers to and from note-name text, using the 12-name table that
 * KeySignatureParameterDescriptor also uses. KeyToText splits a key into note and octave with
 * floor division, so negative keys get negative octaves. TextToKey trims and upper-cases the text
 * and finds a leading note name with FindNoteName. It then parses the rest as an octave, and falls
 * back to a plain key number or to middle C.
 */
#include "Parameter/Descriptors/Midi/MidiKeyParameterDescriptor.h"

#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Corvane
{

const char* const MidiKeyParameterDescriptor::noteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                               "F#", "G",  "G#", "A",  "A#", "B"};

MidiKeyParameterDescriptor::MidiKeyParameterDescriptor(const char* descriptorName, int32_t minimumValue,
                                                       int32_t maximumValue, bool modulatable)
    : BasicParameterDescriptor(descriptorName, minimumValue, maximumValue, nullptr, NumericInt, nullptr,
                               modulatable, false)
{
}

Value MidiKeyParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    return Value(TextToKey(text));
}

std::string MidiKeyParameterDescriptor::ConvertValueToText(const Value& value) const
{
    return KeyToText(value.GetInt());
}

int32_t MidiKeyParameterDescriptor::GetMaxTextLength() const
{
    // Four characters fit names such as "C#-1" and "G#10".
    return 4;
}

std::string MidiKeyParameterDescriptor::KeyToText(int32_t key)
{
    const int64_t a = static_cast<int64_t>(key) - 12;
    // This is floor division for negative keys too. Key -1 gives a = -13 and octave -2, so the
    // index is 11 and the text is "B-2". Key 0 gives octave -1 and "C-1"; key 60 gives "C4".
    const int64_t octave = a >= 0 ? a / 12 : -((-a + 11) / 12);
    return std::string(noteNames[a - 12 * octave]) + std::to_string(octave);
}

int32_t MidiKeyParameterDescriptor::FindNoteName(const std::string& upperText)
{
    if (upperText.empty())
        return -1;
    // Only the first character and whether a '#' follows are compared. So "E#" finds no name, and
    // a flat such as "DB4" matches "D" and then fails to parse "B4" as an octave.
    const bool sharp = upperText.size() > 1 && upperText[1] == '#';
    for (int32_t i = 0; i < 12; ++i)
    {
        const char* name = noteNames[i];
        if (name[0] == upperText[0] && (name[1] == '#') == sharp)
            return i;
    }
    return -1;
}

int32_t MidiKeyParameterDescriptor::TextToKey(const std::string& text)
{
    constexpr int32_t middleC = 60;
    const std::string upper = Poco::toUpper(Poco::trim(text));
    const int32_t note = FindNoteName(upper);
    int octave = 0;
    if (note < 0)
        return Poco::NumberParser::tryParse(upper, octave, ',') ? octave : middleC;

    // The octave is parsed from whatever follows the name's own length. "C#4" gives note 1 and
    // octave "4", so key 61. A bare "C" has no octave and falls back to 60.
    if (!Poco::NumberParser::tryParse(upper.substr(std::strlen(noteNames[note])), octave, ','))
        return middleC;
    // A huge octave saturates instead of overflowing.
    const int64_t key = note + 12 * static_cast<int64_t>(octave) + 12;
    return static_cast<int32_t>(std::clamp<int64_t>(key, INT32_MIN, INT32_MAX));
}

} // namespace Corvane
